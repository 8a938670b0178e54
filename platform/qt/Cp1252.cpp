// SPDX-License-Identifier: Apache-2.0
// Windows-1252 <-> QString conversion at the Qt backend's edge.
#include "Cp1252.h"

#include <algorithm>
#include <cstring>

#include "x509/Windows1252.h"

namespace qtui {
namespace {

// Every Windows-1252 code point is in the basic plane: one QChar a byte.
QChar DecodeByte(unsigned char byte) { return QChar(static_cast<char16_t>(Windows1252ToCodePoint(byte))); }

char EncodeChar(char16_t c) { return static_cast<char>(CodePointToWindows1252(c).value_or('?')); }

}  // namespace

QString FromCp1252(const char* text) {
    if (text == nullptr) return {};
    return FromCp1252(text, std::strlen(text));
}

QString FromCp1252(const char* text, std::size_t length) {
    QString out;
    out.reserve(static_cast<qsizetype>(length));
    for (std::size_t i = 0; i < length; ++i) out.append(DecodeByte(static_cast<unsigned char>(text[i])));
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
