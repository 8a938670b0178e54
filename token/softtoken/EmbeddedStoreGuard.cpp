// SPDX-License-Identifier: Apache-2.0
// The embedded token's store guard (EmbeddedStoreGuard.h).
#include "token/softtoken/EmbeddedStoreGuard.h"

#include <cstdint>
#include <vector>

#include "token/os/DurableFiles.h"
#include "token/os/FileSystem.h"
#include "token/softtoken/StoreFileFormat.h"

namespace {

// Besides the command's files and their copy: SoftHSM2's token file and generation
// counter, rewritten in place, a block more each at most, the copy's list growing by a
// section and a journal replaced beside its old self.
constexpr std::uint64_t kMargin = 16 * 1024;

}  // namespace

EmbeddedStoreGuard::EmbeddedStoreGuard(const std::string& dataDir) : m_copy(dataDir) {}

// Lists the store, watching it first: a change made while it is listed is told later.
bool EmbeddedStoreGuard::ListWatched() {
    const std::string tokens = m_copy.TokensDir();
    m_watch.Reset();
    bool watching = m_watch.Watch(tokens);
    std::vector<os::DirectoryEntry> entries;
    if (watching && os::ListDirectory(tokens, entries)) {
        for (const os::DirectoryEntry& entry : entries) {
            if (entry.kind == os::Kind::Directory && !m_watch.Watch(tokens + "/" + entry.name)) watching = false;
        }
    } else {
        watching = false;
    }
    std::vector<StoreFile> files;
    m_watching = false;
    if (!ListStoreFiles(tokens, files)) return false;
    m_files.clear();
    for (StoreFile& file : files) m_files.emplace_hint(m_files.end(), file.relative, std::move(file));
    m_watching = watching;
    return true;
}

bool EmbeddedStoreGuard::ApplyChanges(std::set<std::string>& changed) {
    std::vector<os::ChangeWatch::Change> changes;
    if (!m_watch.Collect(changes)) return false;
    const std::string tokens = m_copy.TokensDir();
    for (const os::ChangeWatch::Change& change : changes) {
        if (change.directory.size() <= tokens.size()) return false;  // a token directory came or went
        changed.insert(change.directory.substr(tokens.size() + 1) + "/" + change.name);
    }
    for (const std::string& path : changed) {
        StoreFile file;
        if (LookAtStoreFile(tokens, path, file)) {
            m_files[path] = file;
        } else {
            m_files.erase(path);
        }
    }
    return true;
}

bool EmbeddedStoreGuard::Look(std::set<std::string>& changed, bool& listed, std::string& why) {
    listed = false;
    if (!m_watching || !ApplyChanges(changed)) {
        changed.clear();
        listed = true;
        if (!ListWatched()) {
            why = "cannot list the store";
            return false;
        }
    }
    // Whatever a look finds changed may differ from the last good copy too.
    m_copyWhole = m_copyWhole || listed;
    m_sinceCopy.insert(changed.begin(), changed.end());
    return true;
}

bool EmbeddedStoreGuard::LessRoomThan(std::uint64_t bytes) const {
    std::uint64_t free = 0;
    return !os::FreeBytes(m_copy.TokensDir(), free) || free < bytes;
}

bool EmbeddedStoreGuard::Before(std::size_t bytes, std::string& why) {
    m_outOfRoom = false;
    std::set<std::string> changed;
    bool listed = false;
    if (!Look(changed, listed, why)) return false;
    if (!m_copy.RefreshChanged(m_files, m_copyWhole ? nullptr : &m_sinceCopy, why)) {
        m_outOfRoom = LessRoomThan(kMargin);  // the copy of the last command did not fit
        return false;
    }
    m_sinceCopy.clear();
    m_copyWhole = false;
    m_unchecked.clear();
    // Without a watch, what the command writes shows only against the store as it was.
    m_beforeKept = !m_watching;
    m_before = m_beforeKept ? m_files : FilesByPath{};
    std::uint64_t free = 0;
    if (!os::FreeBytes(m_copy.TokensDir(), free)) {
        why = "cannot read the room left on the store's file system";
        return false;
    }
    // The command's files, and their copy at the next command.
    if (free < 2 * static_cast<std::uint64_t>(bytes) + kMargin) {
        why = "not enough room left on the store's file system";
        m_outOfRoom = true;
        return false;
    }
    return true;
}

void EmbeddedStoreGuard::NoteWritten(const std::set<std::string>& changed, bool listed) {
    if (!listed) {
        m_unchecked.insert(changed.begin(), changed.end());
        return;
    }
    for (const auto& [path, file] : m_files) {
        const auto before = m_before.find(path);
        // The watch lost track during the command: every file is looked at.
        if (!m_beforeKept || before == m_before.end() || !before->second.SameStat(file) || file.Recent())
            m_unchecked.insert(path);
    }
    for (const auto& [path, file] : m_before) {
        if (m_files.count(path) == 0) m_unchecked.insert(path);
    }
}

bool EmbeddedStoreGuard::CheckAndSync(const std::set<std::string>& paths, std::string& why) const {
    std::set<std::string> directories;
    for (const std::string& relative : paths) {
        directories.insert(TokenDirectoryOf(relative));
        if (m_files.count(relative) == 0) continue;  // gone: its directory is synced
        const std::string path = m_copy.TokensDir() + "/" + relative;
        std::string contents;
        if (os::ReadWholeFile(path, contents) != os::ReadResult::Ok ||
            !StoreFileComplete(FileNameOf(relative), contents)) {
            why = "the store file " + relative + " is not whole";
            return false;
        }
        if (!contents.empty() && !os::SyncFile(path)) {
            why = "the store file " + relative + " cannot be synced";
            return false;
        }
    }
    for (const std::string& directory : directories) {
        if (!os::SyncDirectory(m_copy.TokensDir() + "/" + directory)) {
            why = "the store directory " + directory + " cannot be synced";
            return false;
        }
    }
    return true;
}

bool EmbeddedStoreGuard::Written(std::string& why) {
    std::set<std::string> changed;
    bool listed = false;
    if (!Look(changed, listed, why)) return false;
    NoteWritten(changed, listed);
    // A file found damaged stays to be looked at until the next command's Before. Cut
    // short with the disk full: the command did not fit.
    if (!CheckAndSync(m_unchecked, why)) {
        m_outOfRoom = LessRoomThan(kMargin);
        return false;
    }
    m_unchecked.clear();
    return true;
}

bool EmbeddedStoreGuard::Restore(std::string& why) {
    // The store goes back file by file: the next command looks at it whole.
    m_watch.Reset();
    m_watching = false;
    m_copyWhole = true;
    return m_copy.Restore(why);
}
