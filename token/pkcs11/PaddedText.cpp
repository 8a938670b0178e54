// SPDX-License-Identifier: Apache-2.0
// Space-padded fixed-width fields.
#include "token/pkcs11/PaddedText.h"

#include <algorithm>
#include <cstring>

// Scans back from the last byte while it is a space or a NUL, so only trailing padding is dropped;
// a field that is all blanks gives an empty string.
std::string FromPadded(const unsigned char* field, std::size_t width) {
    std::size_t length = width;
    while (length > 0 && (field[length - 1] == ' ' || field[length - 1] == '\0')) --length;
    return std::string(reinterpret_cast<const char*>(field), length);
}

void ToPadded(std::string_view text, unsigned char* field, std::size_t width) {
    const std::size_t length = std::min(text.size(), width);
    // Fills the whole width with spaces before copying, so "ab" in a field of width 4 becomes a,
    // b, space, space, with no terminator.
    std::memset(field, ' ', width);
    std::memcpy(field, text.data(), length);
}
