// SPDX-License-Identifier: Apache-2.0
// The system's dialog procedure behind every dialog of the client: it hands the client's
// procedure the messages of the platform vocabulary, with the tree's notification
// records rewritten into the vocabulary's, and keeps the system's own handling for the
// rest (painting, keyboard navigation, the dialog manager's defaults).
#pragma once

#define KELDAR_WIN32_QUALIFIED
#include <windows.h>

#include "platform/Platform.h"

namespace win32ui {

// What one dialog's system procedure needs; it must outlive the dialog's window.
struct DialogBinding {
    win32::DLGPROC proc = nullptr;
    win32::LPARAM init = 0;
    int templateId = 0;
};

// The system procedure; the creation parameter is a DialogBinding*.
INT_PTR CALLBACK BridgeDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The template id of a dialog this backend made, or 0 for any other window.
int TemplateIdOf(HWND window);

}  // namespace win32ui
