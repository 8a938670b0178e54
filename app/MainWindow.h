// SPDX-License-Identifier: Apache-2.0
// The main window: its procedure, the status line, and the program's entry.
#pragma once

#include "platform/Platform.h"

INT_PTR MainDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Writes one line into the status field; it stays until the next write.
void SetStatusText(const char* text);

// The program's body once the platform and the token library are in place: runs the
// main window and returns 0 only when it cannot be created (closing it exits with 1).
int KeldarMain(HINSTANCE instance);
