// SPDX-License-Identifier: Apache-2.0
// The library's side of the write journal (WriteJournal.h, JournalRecovery.h).
//
// A pending journal is finished when the library first sees its token (the probe that
// finds it) and again at every command that logs in with the PIN it carries, before
// that command changes anything. Finishing an import or a deletion destroys private
// keys, which needs the user's login: without one the journal is kept as it is, and the
// token is left exactly as the cut command left it, until a command brings the PIN.
// Finishing runs in a read/write session of its own without logging in itself: a login
// belongs to the token, so the command's login covers it, and closing it logs nobody out.
// A journal file the library does not trust (WriteJournal.h) is never finished: the
// refusal is recorded for LastFailure, and every command that would write its own journal
// over it fails, with nothing done, until the person has looked at it.
#include "token/pkcs11/Pkcs11Library.h"

#include "token/pkcs11/CommandJournals.h"
#include "token/pkcs11/JournalRecovery.h"
#include "token/pkcs11/ObjectNames.h"
#include "token/pkcs11/Pkcs11Results.h"

bool Pkcs11Library::SettleJournal(const TokenSlot& slot, bool loggedIn) {
    m_settled = JournalRecord{};
    JournalRecord record;
    std::string refusal;
    const WriteJournal::Found found = m_journal.Load(JournalTokenOf(slot.info), record, &refusal);
    if (found == WriteJournal::Found::None) return true;
    if (found == WriteJournal::Found::Unreadable) {
        (void)Fail("write journal: unreadable, left alone", 0);
        return true;
    }
    if (found == WriteJournal::Found::Untrusted) {
        (void)Fail("write journal: refused, left alone (" + refusal + ")", 0);
        return true;
    }
    if (record.NeedsLogin() && !loggedIn) return false;
    Pkcs11Session session;
    Pkcs11Status status = Pkcs11Session::Open(Functions(), slot.id, Pkcs11Session::Access::ReadWrite, session);
    if (status.ok()) status = FinishJournal(session, record);
    if (!status.ok()) {
        (void)Fail(status, 0);
        return false;
    }
    m_settled = record;
    if (m_journal.Remove(record.token)) return true;
    (void)Fail("write journal: not removed", 0);
    return false;
}

int Pkcs11Library::BeginJournal(const JournalRecord& record) {
    JournalRecord earlier;
    std::string refusal;
    switch (m_journal.Load(record.token, earlier, &refusal)) {
        case WriteJournal::Found::Pending:
            return Fail("write journal: an earlier command is still unfinished", TOK_ERR_SESSION);
        case WriteJournal::Found::Untrusted:
            // Nothing is written over a file the person has to look at first.
            return Fail("write journal: refused, left alone (" + refusal + ")", TOK_ERR_SESSION);
        case WriteJournal::Found::None:
        case WriteJournal::Found::Unreadable:
            break;
    }
    return StepJournal(record);
}

int Pkcs11Library::StepJournal(const JournalRecord& record) {
    if (!m_journal.Save(record)) return Fail("write journal: not written", TOK_ERR_GENERAL);
    return 0;
}

int Pkcs11Library::EndJournal(const JournalToken& token) {
    if (!m_journal.Remove(token)) return Fail("write journal: not removed", TOK_ERR_GENERAL);
    return 0;
}

int Pkcs11Library::RefuseJournalled(const JournalToken& token, const Pkcs11Status& status, int result) {
    // A token gone half way may have taken some of the changes: the journal finishes them
    // when it is back. A token that answered with a refusal took none of them after it,
    // and the person is told the command failed: nothing may finish it later.
    if (!IsTokenFailure(status.rv) && !m_journal.Remove(token)) (void)Fail("write journal: not removed", 0);
    return Fail(status, result);
}

int Pkcs11Library::BeginDeletionJournal(Pkcs11Session& session, const TokenSlot& slot,
                                        const IdentityObjects& identity) {
    if (!m_journal.Enabled()) return 0;
    JournalRecord journal;
    const Pkcs11Status read = DeletionJournal(session, JournalTokenOf(slot.info), identity, journal);
    if (!read.ok()) return Fail(read, ResultFor(read.rv));
    return BeginJournal(journal);
}

bool Pkcs11Library::SettledDeletionOf(std::string_view name) const {
    if (m_settled.step != JournalRecord::Step::Deleting) return false;
    for (const JournalObject& object : m_settled.objects) {
        if (object.objectClass == CKO_CERTIFICATE && NameOf(object.label) == name) return true;
    }
    return false;
}
