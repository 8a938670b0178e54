// SPDX-License-Identifier: Apache-2.0
// Reading, writing and removing a token's journal file.
#include "token/pkcs11/WriteJournal.h"

#include <optional>
#include <utility>

#include "token/os/DurableFiles.h"
#include "token/os/FileSystem.h"

namespace {

constexpr std::size_t kMaxJournal = 1 << 20;  // far above any real journal

}  // namespace

std::string WriteJournal::PathOf(const JournalToken& token) const { return m_dir + "/" + JournalFileName(token); }

WriteJournal::Found WriteJournal::Load(const JournalToken& token, JournalRecord& out) const {
    if (!Enabled()) return Found::None;
    std::string text;
    switch (os::ReadWholeFile(PathOf(token), text, kMaxJournal)) {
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
    return os::MakeDirectories(m_dir) && os::ReplaceFileSynced(PathOf(record.token), FormatJournal(record));
}

bool WriteJournal::Remove(const JournalToken& token) const {
    if (!Enabled() || !os::PathExists(PathOf(token))) return true;
    return os::RemoveFile(PathOf(token)) && os::SyncDirectory(m_dir);
}
