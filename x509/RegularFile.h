// SPDX-License-Identifier: Apache-2.0
// Reading a small file given by path without ever blocking on it: a FIFO, a device, a
// directory or a link to one of them is refused before anything is read, and a file past
// its size bound is refused rather than read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class RegularFileResult { Ok, Missing, NotRegular, TooLarge, Unreadable };

// Reads the whole file into out when it is a regular file (links followed) of at most
// maxBytes bytes; out is left as it was otherwise.
RegularFileResult ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out);
RegularFileResult ReadRegularFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& out);

// What stat() says of path (links followed): Missing, NotRegular or Ok. Opens nothing.
RegularFileResult RegularFileKind(const std::string& path);
