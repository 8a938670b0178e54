// SPDX-License-Identifier: Apache-2.0
// A person at the native windows, played from a second thread: finds the GUI thread's
// dialogs and boxes, reads their controls, and clicks, types and presses keys by posting
// the messages the system would queue, so the dialog manager's own loops handle them.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace story {

constexpr DWORD kPatienceMs = 10000;

// Waits until done() holds; false after the timeout.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = kPatienceMs);

// The visible top-level dialog (a box is one too) of the thread with this caption.
HWND FindDialog(DWORD thread, const std::wstring& caption);
HWND WaitForDialog(DWORD thread, const std::wstring& caption, DWORD timeoutMs = kPatienceMs);
// Every visible top-level window of the thread.
std::vector<HWND> VisibleWindows(DWORD thread);

std::wstring TextOf(HWND window);
std::wstring ClassOf(HWND window);
// The message of a message box: its longest static text.
std::wstring BoxMessage(HWND box);

void Click(HWND button);
void Type(HWND edit, const std::wstring& text);
void PressKey(HWND target, UINT virtualKey);
void PressAltLetter(HWND target, wchar_t letter);
void Answer(HWND dialog, int id);

// Ends every dialog and box of the thread but the main window, so a story that failed
// half-way lets the GUI thread's loops unwind.
void CloseAllBut(DWORD thread, HWND main);

// The client-area rectangle of a control, in its dialog's client coordinates.
RECT RectInDialog(HWND dialog, HWND control);
// A control's place in dialog units, in pixels of this dialog's font, as the dialog
// manager places it.
RECT DialogUnitsToPixels(HWND dialog, int x, int y, int cx, int cy);

}  // namespace story
