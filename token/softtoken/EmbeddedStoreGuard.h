// SPDX-License-Identifier: Apache-2.0
// The store guard of the embedded token (token/StoreGuard.h): before each command that
// writes or logs in, the last good copy is brought up to date (LastGoodCopy.h) and the
// room left on the store's file system is checked: the command's files (the caller's
// estimate, in whole blocks) must fit, and so must their copy at the next command, with
// a margin for the token file, the generation counter and the copy's list. After it, every store file that
// is new or changed must be whole (StoreFileFormat.h) and is synced, with its
// directory; otherwise the command fails and the last good copy goes back.
//
// Which files are new or changed the system tells as they change (os::ChangeWatch), so
// the guard's work follows what a command writes, not the size of the store: it lists
// the store only the first time, and again whenever the watch cannot vouch for what
// happened since (a token directory came or went, the watch's queue overflowed, a
// system without the watch). Changes by other programs are told the same way.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "token/StoreGuard.h"
#include "token/os/ChangeWatch.h"
#include "token/softtoken/LastGoodCopy.h"
#include "token/softtoken/StoreFiles.h"

class EmbeddedStoreGuard : public StoreGuard {
public:
    // dataDir: the embedded token's data directory (tokens/ and last-good/).
    explicit EmbeddedStoreGuard(const std::string& dataDir);

    [[nodiscard]] bool Before(std::size_t bytes, std::string& why) override;
    [[nodiscard]] bool Written(std::string& why) override;
    [[nodiscard]] bool Restore(std::string& why) override;
    [[nodiscard]] bool OutOfRoom() const override { return m_outOfRoom; }
    [[nodiscard]] std::string Folder() const override { return m_copy.DataDir(); }

private:
    using FilesByPath = LastGoodCopy::FilesByPath;

    // Brings m_files up to date, and notes for the next copy what may differ. changed
    // receives the paths that may differ since the last look; listed says the store was
    // listed instead (any file may differ).
    [[nodiscard]] bool Look(std::set<std::string>& changed, bool& listed, std::string& why);
    [[nodiscard]] bool ApplyChanges(std::set<std::string>& changed);
    [[nodiscard]] bool ListWatched();
    // Adds to m_unchecked the files a look found written (new, changed or gone).
    void NoteWritten(const std::set<std::string>& changed, bool listed);
    [[nodiscard]] bool CheckAndSync(const std::set<std::string>& paths, std::string& why) const;
    // Whether fewer than bytes are free on the store's file system (also when that
    // cannot be read).
    [[nodiscard]] bool LessRoomThan(std::uint64_t bytes) const;

    LastGoodCopy m_copy;
    os::ChangeWatch m_watch;
    bool m_watching = false;            // the watch tells every change since m_files was listed
    FilesByPath m_files;                // the store as last looked at
    std::set<std::string> m_sinceCopy;  // may differ from the last good copy
    bool m_copyWhole = true;            // the next copy must look at every file
    std::set<std::string> m_unchecked;  // written since Before, not yet found whole and synced
    bool m_beforeKept = false;          // m_before holds the store as Before saw it
    FilesByPath m_before;               // kept only when no watch tells what changes
    bool m_outOfRoom = false;           // the last Before or Written failed for want of room
};
