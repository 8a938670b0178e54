// SPDX-License-Identifier: Apache-2.0
// The native backend's window and control services: texts, states, focus, messages sent
// and posted, timers, mouse capture and cursor. Each is the system call of the same
// name; texts are converted between the client's Windows-1252 and the windows' UTF-16.
#define KELDAR_WIN32_QUALIFIED
#include <windows.h>

#include "Win32Backend.h"

#include <vector>

#include "NativeHandles.h"
#include "WideText.h"

using namespace win32ui;

#include "platform/Win32MacrosSave.h"

win32::HWND Win32Backend::GetDlgItem(win32::HWND dialog, int id) { return Platform(::GetDlgItem(Native(dialog), id)); }

int Win32Backend::GetDlgCtrlID(win32::HWND control) { return ::GetDlgCtrlID(Native(control)); }

win32::BOOL Win32Backend::SetWindowTextA(win32::HWND window, const char* text) {
    const WideText wide = ToWide(text);
    return SetWindowTextW(Native(window), wide.data()) != 0 ? win32::TRUE : win32::FALSE;
}

int Win32Backend::GetWindowTextA(win32::HWND window, char* out, int max) {
    if (out == nullptr || max <= 0) return 0;
    out[0] = '\0';
    HWND native = Native(window);
    if (!IsWindow(native)) return 0;
    // Read whole, then cut to the caller's size; the copy may hold a PIN and is wiped.
    const int length = GetWindowTextLengthW(native);
    WideText wide(static_cast<std::size_t>(length) + 1, L'\0');
    const int read = GetWindowTextW(native, wide.data(), length + 1);
    return FromWide(wide.data(), read, out, max);
}

win32::BOOL Win32Backend::EnableWindow(win32::HWND window, win32::BOOL enable) {
    return ::EnableWindow(Native(window), enable) != 0 ? win32::TRUE : win32::FALSE;
}

win32::BOOL Win32Backend::IsWindowEnabled(win32::HWND window) {
    return ::IsWindowEnabled(Native(window)) != 0 ? win32::TRUE : win32::FALSE;
}

win32::HWND Win32Backend::SetFocus(win32::HWND window) { return Platform(::SetFocus(Native(window))); }

win32::BOOL Win32Backend::UpdateWindow(win32::HWND window) {
    return ::UpdateWindow(Native(window)) != 0 ? win32::TRUE : win32::FALSE;
}

win32::LRESULT Win32Backend::SendMessageA(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                                          win32::LPARAM lParam) {
    return ::SendMessageA(Native(window), message, wParam, lParam);
}

win32::BOOL Win32Backend::PostMessageA(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                                       win32::LPARAM lParam) {
    return ::PostMessageA(Native(window), message, wParam, lParam) != 0 ? win32::TRUE : win32::FALSE;
}

win32::UINT_PTR Win32Backend::SetTimer(win32::HWND window, win32::UINT_PTR id, win32::UINT milliseconds) {
    return ::SetTimer(Native(window), id, milliseconds, nullptr);
}

win32::BOOL Win32Backend::KillTimer(win32::HWND window, win32::UINT_PTR id) {
    return ::KillTimer(Native(window), id) != 0 ? win32::TRUE : win32::FALSE;
}

win32::HWND Win32Backend::SetCapture(win32::HWND window) { return Platform(::SetCapture(Native(window))); }

win32::BOOL Win32Backend::ReleaseCapture() { return ::ReleaseCapture() != 0 ? win32::TRUE : win32::FALSE; }

int Win32Backend::ShowCursor(win32::BOOL show) { return ::ShowCursor(show); }

#include "platform/Win32MacrosRestore.h"
