// SPDX-License-Identifier: Apache-2.0
// The file work under the embedded token's store and its last good copy: listing the
// store's files, reading them, writing files that are on disk when the call returns,
// syncing directories, removing trees. Every call reports failure by its result and
// none throws. Directories are made 0700 and files 0600, like SoftHSM2's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One file of a token directory, as stat saw it.
struct StoreFile {
    std::string relative;  // "<token directory>/<file name>" under the tokens directory
    std::uint64_t size = 0;
    std::int64_t mtimeSeconds = 0;
    std::int64_t mtimeNanoseconds = 0;
    std::uint64_t inode = 0;

    // Same size, modification time and inode: unchanged, unless it is Recent().
    [[nodiscard]] bool SameStat(const StoreFile& other) const;
    // Modified within the last moments: file times tick coarsely (milliseconds, or
    // seconds on some file systems), so a rewrite of the same size right after may keep
    // the same time; such a file is compared by its contents.
    [[nodiscard]] bool Recent() const;
};

// The regular files of every token directory under tokensDir, sorted by path; false
// when the directory cannot be read.
[[nodiscard]] bool ListStoreFiles(const std::string& tokensDir, std::vector<StoreFile>& out);
// Whether tokensDir holds any token directory.
[[nodiscard]] bool HasTokenDirectory(const std::string& tokensDir);

[[nodiscard]] bool PathExists(const std::string& path);
[[nodiscard]] bool ReadWholeFile(const std::string& path, std::string& out);
// Creates path (it must not exist; mode 0600) holding contents, synced to disk.
[[nodiscard]] bool WriteNewFileSynced(const std::string& path, const std::string& contents);
// Replaces path by a file holding contents: a temporary file beside it, synced, renamed
// over it, and the directory synced.
[[nodiscard]] bool ReplaceFileSynced(const std::string& path, const std::string& contents);
// Writes contents over path in place (created if missing, mode 0600), synced: it needs
// no room beyond the file's own, but is not atomic.
[[nodiscard]] bool OverwriteFileSynced(const std::string& path, const std::string& contents);
// fsync of a file or a directory.
[[nodiscard]] bool SyncPath(const std::string& path);
// mkdir with mode 0700; an existing directory is fine.
[[nodiscard]] bool MakeStoreDirectory(const std::string& path);
// Removes path and everything under it; a missing path is fine.
void RemoveTree(const std::string& path);
// The bytes free to an unprivileged writer on path's file system; false if unknown.
[[nodiscard]] bool FreeBytes(const std::string& path, std::uint64_t& out);
