// SPDX-License-Identifier: Apache-2.0
// Reading, writing and removing a token's journal file.
#include "token/pkcs11/WriteJournal.h"

#include <optional>
#include <utility>

#include "token/os/DurableFiles.h"
#include "token/os/FileSystem.h"
#include "token/os/FileTrust.h"

namespace {

constexpr std::size_t kMaxJournal = 1 << 20;  // far above any real journal

}  // namespace

std::string WriteJournal::PathOf(const JournalToken& token) const { return m_dir + "/" + JournalFileName(token); }

WriteJournal::Found WriteJournal::Load(const JournalToken& token, JournalRecord& out, std::string* refusal) const {
    if (!Enabled()) return Found::None;
    const std::string path = PathOf(token);
    const os::OwnershipCheck trust = os::CheckOwnFile(path);
    if (trust.Foreign()) {
        if (refusal != nullptr) *refusal = trust.culprit + ": " + trust.reason;
        return Found::Untrusted;
    }
    // What a save cut short by a kill left beside it goes, a journal or not.
    os::RemoveStaleTemporaries(path);
    if (trust.verdict == os::Ownership::Missing) return Found::None;
    std::string text;
    switch (os::ReadWholeFile(path, text, kMaxJournal)) {
        case os::ReadResult::Ok:
            break;
        case os::ReadResult::Missing:
            return Found::None;
        case os::ReadResult::Failed:
            return Found::Unreadable;
    }
    std::optional<JournalRecord> record = ParseJournal(text);
    if (!record) return Found::Unreadable;
    // Another token that happens to carry the same serial number is none of its business.
    if (!(record->token == token)) return Found::None;
    out = std::move(*record);
    return Found::Pending;
}

bool WriteJournal::Save(const JournalRecord& record) const {
    if (!Enabled()) return true;
    const std::string path = PathOf(record.token);
    if (!os::MakeDirectories(m_dir) || os::CheckOwnFile(path).Foreign()) return false;
    // Written where it would not be believed (a folder of another account), it is no journal.
    return os::ReplaceFileSynced(path, FormatJournal(record)) && !os::CheckOwnFile(path).Foreign();
}

bool WriteJournal::Remove(const JournalToken& token) const {
    if (!Enabled()) return true;
    const std::string path = PathOf(token);
    const os::OwnershipCheck trust = os::CheckOwnFile(path);
    if (trust.verdict == os::Ownership::Missing) return true;
    return !trust.Foreign() && os::RemoveFile(path) && os::SyncDirectory(m_dir);
}
