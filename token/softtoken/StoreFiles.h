// SPDX-License-Identifier: Apache-2.0
// The embedded token's store as files: listing the store's files with what the file
// system says of them. The reading and writing is token/os/DurableFiles.h's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One file of a token directory, as the file system described it.
struct StoreFile {
    std::string relative;  // "<token directory>/<file name>" under the tokens directory
    std::uint64_t size = 0;
    std::int64_t mtimeSeconds = 0;
    std::int64_t mtimeNanoseconds = 0;
    std::uint64_t inode = 0;

    // Same size, modification time and inode (file index): unchanged, unless it is Recent().
    [[nodiscard]] bool SameStat(const StoreFile& other) const;
    // Modified within the last moments: file times tick coarsely (milliseconds, or
    // seconds on some file systems), so a rewrite of the same size right after may keep
    // the same time; such a file is compared by its contents.
    [[nodiscard]] bool Recent() const;
};

// The parts of a store file's path "<token directory>/<file name>".
[[nodiscard]] std::string TokenDirectoryOf(const std::string& relative);
[[nodiscard]] std::string FileNameOf(const std::string& relative);

// The regular files of every token directory under tokensDir, sorted by path; false
// when the directory cannot be read.
[[nodiscard]] bool ListStoreFiles(const std::string& tokensDir, std::vector<StoreFile>& out);
// The store file at relative under tokensDir as it is now; false when no regular file is
// there.
[[nodiscard]] bool LookAtStoreFile(const std::string& tokensDir, const std::string& relative, StoreFile& out);
// Whether tokensDir holds any token directory.
[[nodiscard]] bool HasTokenDirectory(const std::string& tokensDir);
