// SPDX-License-Identifier: Apache-2.0
// Whether a file may be believed, on Windows (token/os/FileTrust.h): the profile's
// access list keeps other accounts out of the client's files, so only a link in the
// place of one of them is refused.
#include "token/os/FileSystem.h"
#include "token/os/FileTrust.h"
#include "token/os/System.h"

namespace os {

OwnershipCheck CheckOwnFile(const std::string& path) {
    switch (Inspect(path, Links::DontFollow).kind) {
        case Kind::Missing:
            return {};
        case Kind::Regular:
            return {Ownership::Own, {}, {}};
        case Kind::Directory:
        case Kind::Other:
            break;
    }
    return {Ownership::Foreign, path, "not a regular file"};
}

OwnershipCheck CheckModuleFile(const std::string& path) {
    if (path.empty()) return {};
    const bool bareName = path.find_first_of(PathSeparators()) == std::string::npos;
    if (!bareName && Inspect(path, Links::Follow).kind == Kind::Missing) return {};
    return {Ownership::Own, {}, {}};
}

}  // namespace os
