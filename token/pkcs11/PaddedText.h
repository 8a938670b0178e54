// SPDX-License-Identifier: Apache-2.0
// PKCS#11's fixed-width texts (a token's label, manufacturer, serial number): padded
// with spaces to their width, no terminator.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The text of a fixed-width field, trailing spaces removed (and the NULs some modules
// write in their place).
std::string FromPadded(const unsigned char* field, std::size_t width);

// Writes text into a field of the given width, cut to it and padded with spaces.
void ToPadded(std::string_view text, unsigned char* field, std::size_t width);
