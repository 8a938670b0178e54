// SPDX-License-Identifier: Apache-2.0
// What the two import commands share: the file-open record they fill, and the notice
// that precedes an import.
#pragma once

#include "platform/Platform.h"

// Size of the import commands' path and file-list buffers (259 characters and the end).
constexpr int IMPORT_PATH_SIZE = 260;

// Sets every field of the session's file-open record to zero, then the owner, the
// filter (entry 1 in force), the empty result buffer of IMPORT_PATH_SIZE bytes and the
// flags.
void PrepareOpenFile(HWND owner, const char* filter, char* file, DWORD flags);

// Runs the file-open dialog on the session's record; true when something was chosen.
// The record does not keep pointing at the command's buffers afterwards.
bool RunOpenFile(PathList* selectedPaths);

// The status line and the information box shown before an import.
void ShowImportNotice();
