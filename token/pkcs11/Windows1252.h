// SPDX-License-Identifier: Apache-2.0
// Windows-1252, the code page of every text the client hands to the library, against
// Unicode code points: the one table both directions of the label conversion use.
#pragma once

#include <cstdint>
#include <optional>

// The code point a Windows-1252 byte stands for. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the same value,
// so every byte has a code point and converts back to itself.
char32_t Windows1252ToCodePoint(std::uint8_t byte);

// The byte for a code point, or nothing when Windows-1252 cannot hold it.
std::optional<std::uint8_t> CodePointToWindows1252(char32_t codePoint);
