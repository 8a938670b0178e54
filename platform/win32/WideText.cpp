// SPDX-License-Identifier: Apache-2.0
// Windows-1252 <-> UTF-16 for the native backend. Every Windows-1252 code point lies in
// the Basic Multilingual Plane, so one byte is always one UTF-16 unit.
#include "WideText.h"

#include <optional>

#include "x509/Windows1252.h"

namespace win32ui {

WideText ToWide(std::string_view windows1252) {
    WideText wide;
    wide.reserve(windows1252.size() + 1);
    for (char byte : windows1252) {
        wide.push_back(static_cast<wchar_t>(Windows1252ToCodePoint(static_cast<std::uint8_t>(byte))));
    }
    wide.push_back(L'\0');
    return wide;
}

int FromWide(const wchar_t* wide, int length, char* out, int max) {
    if (out == nullptr || max <= 0) return 0;
    int written = 0;
    for (int i = 0; i < length && written < max - 1; ++i) {
        const std::optional<std::uint8_t> byte = CodePointToWindows1252(static_cast<char32_t>(wide[i]));
        out[written++] = static_cast<char>(byte.value_or('?'));
    }
    out[written] = '\0';
    return written;
}

}  // namespace win32ui
