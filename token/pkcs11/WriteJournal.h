// SPDX-License-Identifier: Apache-2.0
// The write journal: a small file per token in the user's data directory that a
// multi-object command (a PKCS#12 import, a deletion) writes before its first object
// and removes after its last, so a command cut short by a kill, a pulled-out token or a
// power cut is completed or undone the next time the library sees that token
// (JournalRecovery.h).
//
// The directory and the file are private (token/os/FileSystem.h: 0700 and 0600 on
// Linux, where a wider directory is narrowed). A journal is believed only when it is the
// person's own file in the person's own folder, writable by no one else
// (token/os/FileTrust.h): any other file of that name is refused, never acted on, never
// replaced nor removed, and left where it is for the person to look at. A journal is written whole or not at
// all: a temporary file, synced, renamed over the journal, the rename made durable; its
// removal is made durable too, so a command reported done never comes back as one to
// undo. A journal made without a directory is off: nothing is
// written and nothing is ever pending.
#pragma once

#include <string>

#include "token/pkcs11/JournalRecord.h"

class WriteJournal {
public:
    enum class Found {
        None,        // nothing pending for this token
        Pending,     // a journal of this token
        Unreadable,  // a file that is not a whole journal (nothing can be done with it)
        Untrusted,   // a file, or a folder, another account could have written
    };

    WriteJournal() = default;
    explicit WriteJournal(std::string directory) : m_dir(std::move(directory)) {}

    [[nodiscard]] bool Enabled() const { return !m_dir.empty(); }
    // refusal: for Untrusted, the path at fault and why, for the log.
    [[nodiscard]] Found Load(const JournalToken& token, JournalRecord& out, std::string* refusal = nullptr) const;
    // Writes the record as its token's journal, replacing the one before (never one it
    // does not trust). True when off.
    [[nodiscard]] bool Save(const JournalRecord& record) const;
    // True when no journal of the token is left (or the journal is off); one it does not
    // trust stays.
    [[nodiscard]] bool Remove(const JournalToken& token) const;

private:
    [[nodiscard]] std::string PathOf(const JournalToken& token) const;

    std::string m_dir;
};
