// SPDX-License-Identifier: Apache-2.0
// The main window: its procedure, the one dispatcher of the main window, and the
// program's body once the platform and the token library are in place.
#pragma once

#include "platform/Platform.h"

INT_PTR MainDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the main window and returns 0 only when it cannot be created (closing it exits
// with 1).
int KeldarMain(HINSTANCE instance);
