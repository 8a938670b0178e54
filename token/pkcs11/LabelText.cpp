// SPDX-License-Identifier: Apache-2.0
// UTF-8 labels <-> Windows-1252 names with "\u{HEX}" escapes.
#include "token/pkcs11/LabelText.h"

#include "token/pkcs11/Windows1252.h"

#include <cstdint>
#include <algorithm>
#include <optional>

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool IsSurrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// Decodes one UTF-8 sequence at text[i]; nothing when it is not well-formed (overlong,
// surrogate, beyond U+10FFFF, truncated). length receives the bytes it took.
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t i, std::size_t& length) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    std::size_t count = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        count = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (i + count > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < count; ++k) {
        const auto next = static_cast<std::uint8_t>(text[i + k]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < minimum || cp > kMaxCodePoint || IsSurrogate(cp)) return std::nullopt;
    length = count;
    return cp;
}

template <typename Out>
void AppendUtf8(Out& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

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

std::string Windows1252ToUtf8(std::string_view windows1252) {
    std::string out;
    out.reserve(windows1252.size());
    for (const char c : windows1252) AppendUtf8(out, Windows1252ToCodePoint(static_cast<std::uint8_t>(c)));
    return out;
}

SecretText SecretWindows1252ToUtf8(const char* windows1252, std::size_t length) {
    SecureBytes out;
    out.reserve(length * 3 + 1);  // no reallocation: no unwiped copy left behind
    for (std::size_t i = 0; i < length; ++i)
        AppendUtf8(out, Windows1252ToCodePoint(static_cast<std::uint8_t>(windows1252[i])));
    return SecretText(reinterpret_cast<const char*>(out.data()), out.size());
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
