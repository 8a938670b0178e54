// SPDX-License-Identifier: Apache-2.0
// UTF-8 labels <-> Windows-1252 names with "\u{HEX}" escapes.
#include "token/pkcs11/LabelText.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "x509/Windows1252.h"

namespace {

// Highest Unicode code point. An escape above it is rejected.
constexpr char32_t kMaxCodePoint = 0x10FFFF;

// The UTF-16 surrogate range, which holds no character UTF-8 may encode. An escape naming one is
// rejected.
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

// substr clamps at the end, so fewer than three characters left never match.
bool StartsEscape(std::string_view text, std::size_t i) { return text.substr(i, 3) == "\\u{"; }

// An escape "\u{HEX}" at text[i] (1 to 6 hex digits, a valid code point): its value.
std::optional<char32_t> ParseEscape(std::string_view text, std::size_t i, std::size_t& length) {
    if (!StartsEscape(text, i)) return std::nullopt;
    char32_t cp = 0;
    std::size_t k = i + 3;
    // At most six hex digits are read, so cp stays at most 0xFFFFFF and cannot overflow.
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
    // Code points Windows-1252 cannot hold are escaped too.
    if (!byte) {
        AppendEscape(out, cp);
        return;
    }
    out.push_back(static_cast<char>(*byte));
}

constexpr char32_t kEscape = 0x1B;
constexpr char32_t kBell = 0x07;
constexpr char32_t kDelete = 0x7F;
constexpr char32_t kCsi = 0x9B;
constexpr char32_t kStringTerminator = 0x9C;

// C0 controls, DEL and the C1 range 0x80 to 0x9F.
bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= kDelete && cp <= 0x9F); }
// Tab, line feed, vertical tab, form feed and carriage return, which become a space.
bool IsLineSpace(char32_t cp) { return cp == U'\t' || cp == U'\n' || cp == 0x0B || cp == 0x0C || cp == U'\r'; }

// The code points of a label, invalid UTF-8 bytes read as Windows-1252.
std::u32string CodePointsOf(std::string_view utf8) {
    std::u32string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t length = 1;
        const std::optional<char32_t> cp = DecodeUtf8(utf8, i, length);
        out.push_back(cp ? *cp : Windows1252ToCodePoint(static_cast<std::uint8_t>(utf8[i])));
        // An invalid byte advances by one and is taken as its Windows-1252 character.
        i += cp ? length : 1;
    }
    return out;
}

// The C1 control a two-character escape (ESC and a byte from '@' to '_') stands for.
std::optional<char32_t> SevenBitC1(const std::u32string& text, std::size_t i) {
    if (text[i] != kEscape || i + 1 >= text.size()) return std::nullopt;
    const char32_t next = text[i + 1];
    if (next < U'@' || next > U'_') return std::nullopt;
    // ESC followed by '@' to '_' is the 7-bit form of a C1 control: ESC '[' (0x5B) gives 0x9B,
    // CSI.
    return next + 0x40;
}

// Where a control sequence starting at text[i] ends (one past its last character).
std::size_t SequenceEnd(const std::u32string& text, std::size_t i) {
    // By default a control spans only itself.
    std::size_t k = i + 1;
    char32_t introducer = text[i];
    if (const std::optional<char32_t> c1 = SevenBitC1(text, i)) {
        introducer = *c1;
        k = i + 2;
    }
    if (introducer == kCsi) {
        while (k < text.size() && text[k] >= 0x20 && text[k] <= 0x3F) ++k;  // parameters, intermediates
        // When the final byte is missing or out of range, the sequence ends before that character,
        // which is then read on its own.
        return k < text.size() && text[k] >= 0x40 && text[k] <= 0x7E ? k + 1 : k;
    }
    // DCS, SOS, OSC, PM and APC carry a string up to BEL or the string terminator.
    if (introducer == 0x90 || introducer == 0x98 || introducer == 0x9D || introducer == 0x9E || introducer == 0x9F) {
        // A string with no terminator drops the rest of the label.
        for (; k < text.size(); ++k) {
            if (text[k] == kBell || text[k] == kStringTerminator) return k + 1;
            if (text[k] == kEscape && k + 1 < text.size() && text[k + 1] == U'\\') return k + 2;
        }
        return k;
    }
    if (introducer == kEscape) {
        while (k < text.size() && text[k] >= 0x20 && text[k] <= 0x2F) ++k;  // intermediates
        // ESC not followed by '@' to '_' takes intermediates 0x20 to 0x2F and then a final byte
        // 0x30 to 0x7E.
        return k < text.size() && text[k] >= 0x30 && text[k] <= 0x7E ? k + 1 : k;
    }
    // Any other control, or a 7-bit C1 such as ESC 'D', ends right after its introducer.
    return k;
}

}  // namespace

std::string LabelWithoutControls(std::string_view utf8) {
    const std::u32string text = CodePointsOf(utf8);
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = text[i];
        if (!IsControl(cp)) {
            AppendUtf8(out, cp);
            ++i;
            continue;
        }
        if (IsLineSpace(cp)) out.push_back(' ');
        // Line spaces go through SequenceEnd as well, which skips just that character.
        i = SequenceEnd(text, i);
    }
    // A label of only spaces, or of none, becomes empty.
    return out.find_first_not_of(' ') == std::string::npos ? std::string() : out;
}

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
