// SPDX-License-Identifier: Apache-2.0
// Listing the embedded store's files (StoreFiles.h).
#include "token/softtoken/StoreFiles.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "token/os/FileSystem.h"

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
// File times come from a clock that ticks every few milliseconds (at most 10 ms).
constexpr std::int64_t kFineWindow = 50'000'000;
// This window is used for file systems that keep whole-second times only, where a rewrite within
// the same second keeps the same time.
constexpr std::int64_t kCoarseWindow = 2 * kNanosecondsPerSecond;

// The file system's file id becomes the inode that SameStat compares.
StoreFile StoreFileOf(const std::string& relative, const os::FileInfo& info) {
    StoreFile out;
    out.relative = relative;
    out.size = info.size;
    out.mtimeSeconds = info.mtimeSeconds;
    out.mtimeNanoseconds = info.mtimeNanoseconds;
    out.inode = info.id;
    return out;
}

}  // namespace

// Returns the text before the first slash, or the whole string when there is none.
std::string TokenDirectoryOf(const std::string& relative) { return relative.substr(0, relative.find('/')); }

// Returns the text after the first slash. Without a slash, find gives npos, npos + 1 wraps to 0,
// and the whole string comes back.
std::string FileNameOf(const std::string& relative) { return relative.substr(relative.find('/') + 1); }

bool StoreFile::SameStat(const StoreFile& other) const {
    return size == other.size && mtimeSeconds == other.mtimeSeconds && mtimeNanoseconds == other.mtimeNanoseconds &&
           inode == other.inode;
}

// The age is now minus the modification time, in nanoseconds. Example: mtime 100 s 0 ns and now
// 101.5 s give an age of 1.5e9, below the 2 s window, so the file is recent. With mtimeNanoseconds
// 30,000,000 and an age of 60 ms, it is past the 50 ms window and not recent.
bool StoreFile::Recent() const {
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::int64_t age = now - (mtimeSeconds * kNanosecondsPerSecond + mtimeNanoseconds);
    // A file system that keeps whole seconds only ticks by seconds.
    return age < (mtimeNanoseconds == 0 ? kCoarseWindow : kFineWindow);
}

// Only directories one level below tokensDir are entered, and only their regular files are kept.
// One token directory that cannot be listed fails the whole listing, and out then holds what was
// gathered so far.
bool ListStoreFiles(const std::string& tokensDir, std::vector<StoreFile>& out) {
    out.clear();
    std::vector<os::DirectoryEntry> tokens;
    if (!os::ListDirectory(tokensDir, tokens)) return false;
    for (const os::DirectoryEntry& token : tokens) {
        if (token.kind != os::Kind::Directory) continue;
        std::vector<os::DirectoryFile> files;
        if (!os::ListDirectoryInfo(tokensDir + "/" + token.name, files)) return false;
        for (const os::DirectoryFile& file : files) {
            if (file.info.kind == os::Kind::Regular)
                out.push_back(StoreFileOf(token.name + "/" + file.name, file.info));
        }
    }
    // Sorting by relative puts each token directory's files next to each other. DamagesAmong
    // relies on this to notice a directory without token.object.
    std::sort(out.begin(), out.end(), [](const StoreFile& a, const StoreFile& b) { return a.relative < b.relative; });
    return true;
}

bool LookAtStoreFile(const std::string& tokensDir, const std::string& relative, StoreFile& out) {
    // Links are not followed, so a symbolic link standing in for a store file counts as no file.
    const os::FileInfo info = os::Inspect(tokensDir + "/" + relative, os::Links::DontFollow);
    if (info.kind != os::Kind::Regular) return false;
    out = StoreFileOf(relative, info);
    return true;
}

bool HasTokenDirectory(const std::string& tokensDir) {
    std::vector<os::DirectoryEntry> entries;
    // A tokensDir that cannot be listed counts as holding no token directory.
    if (!os::ListDirectory(tokensDir, entries)) return false;
    return std::any_of(entries.begin(), entries.end(),
                       [](const os::DirectoryEntry& entry) { return entry.kind == os::Kind::Directory; });
}
