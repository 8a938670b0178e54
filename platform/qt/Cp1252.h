// SPDX-License-Identifier: Apache-2.0
// Windows-1252 <-> QString: the platform API's texts are 8-bit Windows-1252, Qt's are
// Unicode. Every byte maps through the client's one Windows-1252 table (x509/Windows1252.h)
// and back to itself; a character with no Windows-1252 byte becomes '?'.
#pragma once

#include <QString>

#include <cstddef>
#include <string>

namespace qtui {

QString FromCp1252(const char* text);  // nullptr gives an empty string
QString FromCp1252(const char* text, std::size_t length);
std::string ToCp1252(const QString& text);

// Encodes text straight into out: at most max-1 bytes and a terminator; returns the
// number of bytes written (0 and nothing written when max <= 0). No copy of the text is
// made on the way, so a password field's text passes here and nowhere else.
int EncodeCp1252(const QString& text, char* out, int max);

// Copies at most max-1 bytes of text and a terminator into out, as the platform's text
// reads do; returns the number of bytes copied (0 and nothing written when max <= 0).
int CopyText(const std::string& text, char* out, int max);

}  // namespace qtui
