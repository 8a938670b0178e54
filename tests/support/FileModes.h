// SPDX-License-Identifier: Apache-2.0
// The mode bits of a file or folder, for the tests that check what is made private.
// Windows has no mode bits: the client's folders sit in the user's own profile, whose
// access list keeps other accounts out, so those checks are made on Linux only.
#pragma once

#include <sys/stat.h>

#include <string>

#ifdef _WIN32
inline constexpr bool kModesMakePrivate = false;
#else
inline constexpr bool kModesMakePrivate = true;
#endif

// The permission bits of path (links followed), 0 when it cannot be looked at.
inline unsigned ModeOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return 0;
    return static_cast<unsigned>(info.st_mode) & 0777u;
}
