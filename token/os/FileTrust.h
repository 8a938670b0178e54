// SPDX-License-Identifier: Apache-2.0
// Whether a file on disk may be believed before the library acts on it, one
// implementation per system (posix/FileTrustPosix.cpp, win32/FileTrustWin32.cpp).
//
// The client destroys objects on the word of its journals, restores the store from its
// copy, and runs the code of the module it loads. A file another account could have
// written (a data folder once left open to the group, a module in a folder anyone may
// write) would let that account decide those things for the person, so such a file is
// refused and left where it is for the person to look at.
//
// Windows has no mode bits: the client's files live in the profile, whose access list
// keeps other accounts out, and a module is wherever its vendor installed it; there only
// a link in the place of one of the client's own files is refused.
#pragma once

#include <string>

namespace os {

enum class Ownership { Missing, Own, Foreign };

struct OwnershipCheck {
    Ownership verdict = Ownership::Missing;
    std::string culprit;  // Foreign: the path at fault (the file, or a folder above it)
    std::string reason;   // Foreign: why, in a few words for the log

    [[nodiscard]] bool Foreign() const { return verdict == Ownership::Foreign; }
};

// One of the client's own files (a journal, the last good copy's list, the SO PIN file,
// the store's configuration): a regular file, not a link, owned by the effective user
// and writable by no one else, in a folder that is the same.
[[nodiscard]] OwnershipCheck CheckOwnFile(const std::string& path);

// A module about to be loaded: the file, and every folder above it both along the path
// as given and along the path with its links resolved, owned by the effective user or
// root and writable by no one else. A sticky folder open to all (/tmp) is allowed, as no
// other account can replace what is in it, but what is in it must be the person's or
// root's. A link on the way must be theirs too. A bare name, which the system's loader
// looks for in the system's own folders, is Own.
[[nodiscard]] OwnershipCheck CheckModuleFile(const std::string& path);

}  // namespace os
