// SPDX-License-Identifier: Apache-2.0
// The client's Windows-1252 texts as the UTF-16 the system's windows hold, and back.
// Going through the code page's own table (not the system's ANSI code page) keeps the
// accents right on any Windows, whatever its language. Every buffer is wiped when freed:
// a PIN typed into a password field passes through here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "x509/SecureBytes.h"

namespace win32ui {

// A NUL-terminated UTF-16 text whose buffer is wiped when freed.
using WideText = std::vector<wchar_t, WipingAllocator<wchar_t>>;

WideText ToWide(std::string_view windows1252);
inline WideText ToWide(const char* windows1252) {
    return ToWide(windows1252 != nullptr ? std::string_view(windows1252) : std::string_view());
}

// Writes at most max-1 characters and a terminator into out; a character Windows-1252
// cannot hold becomes '?'. Returns the number written.
int FromWide(const wchar_t* wide, int length, char* out, int max);

// UTF-8 (the certificate viewer's texts) as UTF-16, line ends as the edit controls want
// them ("\r\n"); a sequence that is not well-formed becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view utf8);
// UTF-16 (a path the system gives) as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string WideToUtf8(std::wstring_view wide);

}  // namespace win32ui
