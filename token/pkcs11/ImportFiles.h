// SPDX-License-Identifier: Apache-2.0
// What the importers need around the file parsers: the local path of a name the client
// gives (Windows-1252) and the library's result for a file the parser refuses.
#pragma once

#include <string>

#include "x509/CertificateFile.h"

// The client's texts are Windows-1252, file names here are UTF-8: a path with bytes
// above 0x7F is converted, unless only the name as given exists.
[[nodiscard]] std::string LocalPath(const std::string& windows1252);

// FileError -> result: a wrong PKCS#12 password TOK_ERR_WRONG_PASSWORD, an unsupported
// key or algorithm TOK_ERR_UNSUPPORTED, every other refusal TOK_ERR_BAD_FILE.
[[nodiscard]] int ResultForFile(FileError error);
[[nodiscard]] const char* DescribeFileError(FileError error);
