// SPDX-License-Identifier: Apache-2.0
// Windows-1252 <-> UTF-16 for the native backend. Every Windows-1252 code point lies in
// the Basic Multilingual Plane, so one byte is always one UTF-16 unit.
#include "WideText.h"

#include <optional>

#include "x509/Windows1252.h"

namespace win32ui {

// One extra unit is reserved for the terminator pushed after the loop. Each byte is cast to
// unsigned first, so bytes above 0x7F reach the table as 128 to 255 rather than as negative
// values.
WideText ToWide(std::string_view windows1252) {
    WideText wide;
    wide.reserve(windows1252.size() + 1);
    for (char byte : windows1252) {
        wide.push_back(static_cast<wchar_t>(Windows1252ToCodePoint(static_cast<std::uint8_t>(byte))));
    }
    wide.push_back(L'\0');
    return wide;
}

// length counts input units and does not stop at a NUL, while output stops at max-1 so the
// terminator always fits. For example, with max 4 and length 10, three characters are written,
// out[3] is NUL and 3 is returned.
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

std::wstring Utf8ToWide(std::string_view utf8) {
    std::wstring wide;
    wide.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        std::size_t length = 1;
        const char32_t c = DecodeUtf8(utf8, at, length).value_or(0xFFFD);
        at += length;
        // A \r is added only before a \n that is not already preceded by one, so "\r\n" in the
        // input stays as it is.
        if (c == U'\n' && (wide.empty() || wide.back() != L'\r')) wide.push_back(L'\r');
        // Above the BMP the code point becomes a surrogate pair. For U+1F600, 0xF600 remains after
        // subtracting 0x10000, giving 0xD800+0x3D and 0xDC00+0x200, that is D83D DE00.
        if (c >= 0x10000) {
            wide.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
            wide.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            wide.push_back(static_cast<wchar_t>(c));
        }
    }
    return wide;
}

std::string WideToUtf8(std::wstring_view wide) {
    std::string utf8;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        // The cast through char16_t reads each unit as 0 to 0xFFFF. A high surrogate joins only
        // with a low one that follows it; any other surrogate becomes U+FFFD.
        char32_t c = static_cast<char16_t>(wide[i]);
        const bool high = c >= 0xD800 && c < 0xDC00;
        const bool pairs = high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000;
        if (pairs) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(wide[++i]) - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        AppendUtf8(utf8, c);
    }
    return utf8;
}

}  // namespace win32ui
