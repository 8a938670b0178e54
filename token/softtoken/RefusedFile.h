// SPDX-License-Identifier: Apache-2.0
// What the person reads when one of the embedded token's own files (its configuration,
// its SO PIN file, the last good copy) is refused because another account could have
// written it (token/os/FileTrust.h): the file is not used and is left where it is.
#pragma once

#include <string>

#include "token/os/FileTrust.h"

// what: the file as the person knows it ("A configura\xE7\xE3o do token embutido"); path: the
// file checked. In Portuguese (Windows-1252).
[[nodiscard]] std::string RefusedFileText(const std::string& what, const std::string& path,
                                          const os::OwnershipCheck& check);
