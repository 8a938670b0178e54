// SPDX-License-Identifier: Apache-2.0
// A window as it shows on the screen, saved as a 24-bit Windows bitmap.
#pragma once

#include <windows.h>

#include <string>

namespace story {

// Copies the window's rectangle of the screen (it must be on top and unobscured) to a
// bitmap file; also returns how many different colours it holds (0 when it failed).
int SaveWindowPicture(HWND window, const std::string& path);

}  // namespace story
