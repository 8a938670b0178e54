// SPDX-License-Identifier: Apache-2.0
// Windows-1252 <-> Unicode code points (Latin-1 everywhere but 0x80..0x9F), and UTF-8.
#include "x509/Windows1252.h"

#include <array>

namespace {

// The highest Unicode code point; DecodeUtf8 refuses anything above it.
constexpr char32_t kMaxCodePoint = 0x10FFFF;

// 0x80..0x9F; the undefined bytes map to the C1 control of the same value.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

// UTF-16 surrogates are not valid scalar values, so UTF-8 may not encode them.
bool IsSurrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// Byte counts by range: 0x41 takes 1 byte, 0xE9 takes 2, 0x20AC takes 3, and 0x1F600 takes 4.
std::size_t Utf8Length(char32_t cp) {
    if (cp < 0x80) return 1;
    if (cp < 0x800) return 2;
    return cp < 0x10000 ? 3 : 4;
}

// Templated so that plain strings and wiped SecureBytes share one encoder. For 0x20AC: length 3,
// shift 12, lead 0xE0|0x2 = 0xE2, then 0x82 and 0xAC.
template <typename Out>
void AppendUtf8To(Out& out, char32_t cp) {
    using Unit = typename Out::value_type;
    const std::size_t length = Utf8Length(cp);
    if (length == 1) {
        out.push_back(static_cast<Unit>(cp));
        return;
    }
    // Indexed by sequence length; entries 0 and 1 are padding.
    static constexpr std::uint8_t kLeads[] = {0, 0, 0xC0, 0xE0, 0xF0};
    const std::size_t shift = 6 * (length - 1);
    out.push_back(static_cast<Unit>(kLeads[length] | (cp >> shift)));
    for (std::size_t bits = shift; bits > 0; bits -= 6)
        out.push_back(static_cast<Unit>(0x80 | ((cp >> (bits - 6)) & 0x3F)));
}

}  // namespace

// Outside 0x80..0x9F a byte is its own code point, as in Latin-1.
char32_t Windows1252ToCodePoint(std::uint8_t byte) {
    if (byte < 0x80 || byte >= 0xA0) return byte;
    return kHighControls[byte - 0x80];
}

// The inverse of the table, by linear search: 0x20AC is found at index 0 and gives 0x80. A C1
// control that is not in the table, such as 0x80, gives nothing.
std::optional<std::uint8_t> CodePointToWindows1252(char32_t codePoint) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<std::uint8_t>(codePoint);
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == codePoint) return static_cast<std::uint8_t>(0x80 + i);
    }
    return std::nullopt;
}

// at must be below text.size(). length is written only on success.
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t at, std::size_t& length) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    std::size_t count = 0;
    char32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        count = 2, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 3, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 4, cp = lead & 0x07;
    } else {
        return std::nullopt;
    }
    // Refuses a sequence that is cut off by the end of the text.
    if (count > text.size() - at) return std::nullopt;
    for (std::size_t k = 1; k < count; ++k) {
        const auto next = static_cast<std::uint8_t>(text[at + k]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (next & 0x3F);
    }
    // The shortest form only: a longer one would let two byte strings mean one text.
    if (cp > kMaxCodePoint || IsSurrogate(cp) || Utf8Length(cp) != count) return std::nullopt;
    length = count;
    return cp;
}

// Empty text counts as UTF-8.
bool IsUtf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t length = 1;
        if (!DecodeUtf8(text, at, length)) return false;
        at += length;
    }
    return true;
}

void AppendUtf8(std::string& out, char32_t codePoint) { AppendUtf8To(out, codePoint); }

bool HasNonAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

// The input size is a lower bound on the output size; non-ASCII bytes grow to 2 or 3 bytes.
std::string Windows1252ToUtf8(std::string_view windows1252) {
    std::string out;
    out.reserve(windows1252.size());
    for (const char c : windows1252) AppendUtf8To(out, Windows1252ToCodePoint(static_cast<std::uint8_t>(c)));
    return out;
}

SecretText SecretWindows1252ToUtf8(std::string_view windows1252) {
    SecureBytes out;
    // No table code point reaches 0x10000, so each byte yields at most 3 UTF-8 bytes.
    out.reserve(windows1252.size() * 3);  // no reallocation: no unwiped copy left behind
    for (const char c : windows1252) AppendUtf8To(out, Windows1252ToCodePoint(static_cast<std::uint8_t>(c)));
    // SecretText copies into its own secret block; out is wiped by its allocator on return.
    return SecretText(reinterpret_cast<const char*>(out.data()), out.size());
}
