// SPDX-License-Identifier: Apache-2.0
// The embedded token's store guard (EmbeddedStoreGuard.h).
#include "token/softtoken/EmbeddedStoreGuard.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "token/os/DurableFiles.h"
#include "token/os/FileSystem.h"
#include "token/softtoken/StoreFileFormat.h"

namespace {

// Besides twice the command's own bytes: SoftHSM2's token file and generation counter,
// rewritten at login, and the file system's blocks around them.
constexpr std::uint64_t kMargin = 64 * 1024;

const StoreFile* Find(const std::vector<StoreFile>& sorted, const std::string& relative) {
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), relative,
                                     [](const StoreFile& file, const std::string& key) { return file.relative < key; });
    return at != sorted.end() && at->relative == relative ? &*at : nullptr;
}

std::string NameOf(const std::string& relative) { return relative.substr(relative.find('/') + 1); }
std::string TokenOf(const std::string& relative) { return relative.substr(0, relative.find('/')); }

}  // namespace

EmbeddedStoreGuard::EmbeddedStoreGuard(const std::string& dataDir) : m_copy(dataDir) {}

bool EmbeddedStoreGuard::Before(std::size_t bytes, std::string& why) {
    if (!m_copy.Refresh(why, &m_before)) return false;
    std::uint64_t free = 0;
    if (!os::FreeBytes(m_copy.TokensDir(), free)) {
        why = "cannot read the room left on the store's file system";
        return false;
    }
    if (free < 2 * static_cast<std::uint64_t>(bytes) + kMargin) {
        why = "not enough room left on the store's file system";
        return false;
    }
    return true;
}

bool EmbeddedStoreGuard::Written(std::string& why) {
    std::vector<StoreFile> now;
    if (!ListStoreFiles(m_copy.TokensDir(), now)) {
        why = "cannot list the store";
        return false;
    }
    std::set<std::string> directories;
    for (const StoreFile& file : now) {
        const StoreFile* before = Find(m_before, file.relative);
        if (before != nullptr && before->SameStat(file) && !file.Recent()) continue;
        const std::string path = m_copy.TokensDir() + "/" + file.relative;
        std::string contents;
        if (os::ReadWholeFile(path, contents) != os::ReadResult::Ok ||
            !StoreFileComplete(NameOf(file.relative), contents)) {
            why = "the store file " + file.relative + " is not whole";
            return false;
        }
        if (!contents.empty() && !os::SyncFile(path)) {
            why = "the store file " + file.relative + " cannot be synced";
            return false;
        }
        directories.insert(TokenOf(file.relative));
    }
    for (const StoreFile& file : m_before) {
        if (Find(now, file.relative) == nullptr) directories.insert(TokenOf(file.relative));
    }
    for (const std::string& directory : directories) {
        if (!os::SyncDirectory(m_copy.TokensDir() + "/" + directory)) {
            why = "the store directory " + directory + " cannot be synced";
            return false;
        }
    }
    return true;
}

bool EmbeddedStoreGuard::Restore(std::string& why) { return m_copy.Restore(why); }
