// SPDX-License-Identifier: Apache-2.0
// The few POSIX calls the shared test support and tests make, in their Windows form, for
// the Windows test build only (included before every test source). mkfifo and symlink
// have no Windows counterpart: they fail with ENOSYS, and the tests that need a FIFO or a
// link are left out of the Windows run (tests/windows/CMakeLists.txt).
#pragma once

#ifdef _WIN32

#include <direct.h>
#include <errno.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (overwrite == 0 && getenv(name) != nullptr) return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

// Windows' environment has no empty values: an empty one removes the variable.
inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }

inline char* mkdtemp(char* pattern) {
    const size_t length = strlen(pattern);
    if (length < 6 || strcmp(pattern + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    char* const tail = pattern + length - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
        memcpy(tail, "XXXXXX", 6);
        if (_mktemp_s(pattern, length + 1) != 0) return nullptr;
        if (_mkdir(pattern) == 0) return pattern;
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

// Windows folders have no mode bits.
inline int mkdir(const char* path, int) { return _mkdir(path); }

inline int mkfifo(const char*, int) {
    errno = ENOSYS;
    return -1;
}

inline int symlink(const char*, const char*) {
    errno = ENOSYS;
    return -1;
}

#endif
