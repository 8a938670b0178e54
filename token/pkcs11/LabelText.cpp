// SPDX-License-Identifier: Apache-2.0
// UTF-8 labels <-> Windows-1252 names with "\u{HEX}" escapes.
#include "token/pkcs11/LabelText.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "x509/Windows1252.h"

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool IsSurrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

void AppendEscape(std::string& out, char32_t cp) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string digits;
    do {
        digits.insert(digits.begin(), kHex[cp & 0xF]);
        cp >>= 4;
    } while (cp != 0);
    out += "\\u{";
    out += digits;
    out += '}';
}

bool StartsEscape(std::string_view text, std::size_t i) { return text.substr(i, 3) == "\\u{"; }

// An escape "\u{HEX}" at text[i] (1 to 6 hex digits, a valid code point): its value.
std::optional<char32_t> ParseEscape(std::string_view text, std::size_t i, std::size_t& length) {
    if (!StartsEscape(text, i)) return std::nullopt;
    char32_t cp = 0;
    std::size_t k = i + 3;
    for (; k < text.size() && k < i + 3 + 6; ++k) {
        const char c = text[k];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0) break;
        cp = (cp << 4) | static_cast<char32_t>(digit);
    }
    if (k == i + 3 || k >= text.size() || text[k] != '}') return std::nullopt;
    if (cp > kMaxCodePoint || IsSurrogate(cp)) return std::nullopt;
    length = k + 1 - i;
    return cp;
}

void AppendShown(std::string& out, char32_t cp, bool backslashBeforeEscape) {
    if (cp < 0x20 || backslashBeforeEscape) {
        AppendEscape(out, cp);
        return;
    }
    const std::optional<std::uint8_t> byte = CodePointToWindows1252(cp);
    if (!byte) {
        AppendEscape(out, cp);
        return;
    }
    out.push_back(static_cast<char>(*byte));
}

}  // namespace

std::string LabelToDisplay(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t length = 1;
        const std::optional<char32_t> cp = DecodeUtf8(utf8, i, length);
        const char32_t value = cp ? *cp : Windows1252ToCodePoint(static_cast<std::uint8_t>(utf8[i]));
        AppendShown(out, value, value == U'\\' && StartsEscape(utf8, i));
        i += cp ? length : 1;
    }
    return out;
}

std::string DisplayToLabel(std::string_view windows1252) {
    std::string out;
    out.reserve(windows1252.size());
    std::size_t i = 0;
    while (i < windows1252.size()) {
        std::size_t length = 1;
        const std::optional<char32_t> escaped = ParseEscape(windows1252, i, length);
        if (escaped) {
            AppendUtf8(out, *escaped);
            i += length;
            continue;
        }
        AppendUtf8(out, Windows1252ToCodePoint(static_cast<std::uint8_t>(windows1252[i])));
        ++i;
    }
    return out;
}

std::string CutDisplayName(std::string_view display, std::size_t maxBytes) {
    if (display.size() <= maxBytes) return std::string(display);
    std::size_t i = 0;
    while (i < maxBytes) {
        std::size_t length = 1;
        if (ParseEscape(display, i, length) && i + length > maxBytes) break;
        i += length;
    }
    return std::string(display.substr(0, std::min(i, maxBytes)));
}
