// SPDX-License-Identifier: Apache-2.0
// Windows-1252 <-> QString conversion at the Qt backend's edge.
#include "Cp1252.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qtui {
namespace {

constexpr char16_t kUndefined = 0xFFFD;

// 0x80-0x9F: the only range where Windows-1252 differs from Latin-1.
// clang-format off
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, kUndefined, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, kUndefined, 0x017D, kUndefined,  // 88-8F
    kUndefined, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, kUndefined, 0x017E, 0x0178,  // 98-9F
};
// clang-format on

char16_t DecodeByte(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
    return byte;
}

char EncodeChar(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == c && c != kUndefined) return static_cast<char>(0x80 + i);
    }
    return '?';
}

}  // namespace

QString FromCp1252(const char* text) {
    if (text == nullptr) return {};
    return FromCp1252(text, std::strlen(text));
}

QString FromCp1252(const char* text, std::size_t length) {
    QString out;
    out.reserve(static_cast<qsizetype>(length));
    for (std::size_t i = 0; i < length; ++i) out.append(QChar(DecodeByte(static_cast<unsigned char>(text[i]))));
    return out;
}

// Hands each Windows-1252 byte of text to take, in order, until take answers false.
template <typename Take>
void ForEachCp1252Byte(const QString& text, Take take) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A character outside the basic plane is one '?' for its two halves.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
        if (!take(EncodeChar(c.unicode()))) return;
    }
}

std::string ToCp1252(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    ForEachCp1252Byte(text, [&out](char byte) {
        out.push_back(byte);
        return true;
    });
    return out;
}

int EncodeCp1252(const QString& text, char* out, int max) {
    if (out == nullptr || max <= 0) return 0;
    int n = 0;
    ForEachCp1252Byte(text, [&](char byte) {
        if (n >= max - 1) return false;
        out[n++] = byte;
        return true;
    });
    out[n] = '\0';
    return n;
}

int CopyText(const std::string& text, char* out, int max) {
    if (out == nullptr || max <= 0) return 0;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(max - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return static_cast<int>(n);
}

}  // namespace qtui
