// SPDX-License-Identifier: Apache-2.0
// Windows-1252 to UTF-8 for passwords.
#include "token/x509/PasswordText.h"

namespace {

// Code points of Windows-1252's bytes 0x80 to 0x9F; the five bytes it leaves undefined
// keep their Latin-1 (C1 control) value, as Windows itself maps them.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void AppendUtf8(char16_t code, SecureBytes& out) {
    if (code < 0x80) {
        out.push_back(static_cast<std::uint8_t>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<std::uint8_t>(0xC0 | (code >> 6)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<std::uint8_t>(0xE0 | (code >> 12)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (code & 0x3F)));
    }
}

}  // namespace

bool HasNonAscii(const char* text) {
    if (text == nullptr) return false;
    for (const char* c = text; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) >= 0x80) return true;
    }
    return false;
}

SecureBytes Windows1252ToUtf8(const char* text) {
    SecureBytes out;
    if (text == nullptr) {
        out.push_back(0);
        return out;
    }
    std::size_t length = 0;
    while (text[length] != '\0') ++length;
    out.reserve(length * 3 + 1);  // no reallocation: every byte written stays in one buffer
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool high = byte >= 0x80 && byte < 0xA0;
        AppendUtf8(high ? kHighControls[byte - 0x80] : static_cast<char16_t>(byte), out);
    }
    out.push_back(0);
    return out;
}
