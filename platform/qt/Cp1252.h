// SPDX-License-Identifier: Apache-2.0
// Windows-1252 <-> QString: the platform API's texts are 8-bit Windows-1252, Qt's are
// Unicode. Bytes 0x80-0x9F map to their Windows-1252 characters; the five bytes that
// Windows-1252 leaves undefined become U+FFFD, and a character with no Windows-1252 byte
// becomes '?'.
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
