// SPDX-License-Identifier: Apache-2.0
// Windows-1252, the code page of every text the client holds, against Unicode: the one
// table and the one UTF-8 coder that the token's labels, the file paths, the PKCS#12
// password and the Qt backend's texts all convert through.
//
// The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for
// the C1 controls of the same value, as Windows itself maps them, so every byte has a code
// point and converts back to itself: a label read from the token and written back, or a
// password typed into the client, keeps every byte it had.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "x509/SecureBytes.h"

// The code point a Windows-1252 byte stands for.
char32_t Windows1252ToCodePoint(std::uint8_t byte);

// The byte for a code point, or nothing when Windows-1252 cannot hold it.
std::optional<std::uint8_t> CodePointToWindows1252(char32_t codePoint);

// Decodes the UTF-8 sequence that starts at text[at]; nothing when it is not well-formed
// (a stray continuation byte, truncated, overlong, a surrogate, beyond U+10FFFF). length
// receives the bytes it took.
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t at, std::size_t& length);

// True when the whole text is well-formed UTF-8.
bool IsUtf8(std::string_view text);

// Appends the UTF-8 form of a code point (at most U+10FFFF, no surrogate).
void AppendUtf8(std::string& out, char32_t codePoint);

// True when the text holds a byte outside ASCII (Windows-1252 and UTF-8 then differ).
bool HasNonAscii(std::string_view text);

// Windows-1252 -> UTF-8, byte for byte through the table (paths, names).
std::string Windows1252ToUtf8(std::string_view windows1252);

// The same for a secret (a password): the result and every buffer on the way are wiped
// when freed.
SecretText SecretWindows1252ToUtf8(std::string_view windows1252);
