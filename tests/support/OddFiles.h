// SPDX-License-Identifier: Apache-2.0
// Things that can stand where the client expects a small regular file: a FIFO (opening
// it for reading waits for a writer), a directory, and a link to /dev/zero (endless).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

enum class OddFile { Fifo, Directory, LinkToDevZero };

inline const char* OddFileName(OddFile kind) {
    switch (kind) {
        case OddFile::Fifo:
            return "Fifo";
        case OddFile::Directory:
            return "Directory";
        case OddFile::LinkToDevZero:
            return "LinkToDevZero";
    }
    return "?";
}

// Makes `kind` at path (which must not exist yet).
inline void MakeOddFile(const std::string& path, OddFile kind) {
    bool made = false;
    switch (kind) {
        case OddFile::Fifo:
            made = mkfifo(path.c_str(), 0600) == 0;
            break;
        case OddFile::Directory:
            made = mkdir(path.c_str(), 0700) == 0;
            break;
        case OddFile::LinkToDevZero:
            made = symlink("/dev/zero", path.c_str()) == 0;
            break;
    }
    if (!made) throw std::runtime_error("OddFiles: cannot make " + path);
}

inline constexpr OddFile kOddFiles[] = {OddFile::Fifo, OddFile::Directory, OddFile::LinkToDevZero};
