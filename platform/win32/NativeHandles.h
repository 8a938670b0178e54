// SPDX-License-Identifier: Apache-2.0
// The platform's handles are the system's own: a window, tree item, image list, bitmap or
// instance of the platform API holds the native handle's value, so no table stands
// between the two and a handle the client keeps stays valid as long as the system's does.
// The client never looks inside a handle; only this backend turns it back.
// Include after <windows.h> and with KELDAR_WIN32_QUALIFIED defined.
#pragma once

#ifndef KELDAR_WIN32_QUALIFIED
#error "define KELDAR_WIN32_QUALIFIED before the first include, beside <windows.h>"
#endif

#include <windows.h>

#include <commctrl.h>

#include "platform/Platform.h"

namespace win32ui {

inline HWND Native(win32::HWND window) { return reinterpret_cast<HWND>(window); }
inline win32::HWND Platform(HWND window) { return reinterpret_cast<win32::HWND>(window); }

inline HTREEITEM Native(win32::HTREEITEM item) { return reinterpret_cast<HTREEITEM>(item); }
inline win32::HTREEITEM Platform(HTREEITEM item) { return reinterpret_cast<win32::HTREEITEM>(item); }

inline HIMAGELIST Native(win32::HIMAGELIST list) { return reinterpret_cast<HIMAGELIST>(list); }
inline win32::HIMAGELIST Platform(HIMAGELIST list) { return reinterpret_cast<win32::HIMAGELIST>(list); }

inline HBITMAP Native(win32::HBITMAP bitmap) { return reinterpret_cast<HBITMAP>(bitmap); }
inline win32::HBITMAP Platform(HBITMAP bitmap) { return reinterpret_cast<win32::HBITMAP>(bitmap); }

// The module whose resources a call names: the given instance, or the program itself.
inline HINSTANCE NativeModule(win32::HINSTANCE instance) {
    return instance != nullptr ? reinterpret_cast<HINSTANCE>(instance) : GetModuleHandleW(nullptr);
}
inline win32::HINSTANCE Platform(HINSTANCE instance) { return reinterpret_cast<win32::HINSTANCE>(instance); }

}  // namespace win32ui
