// SPDX-License-Identifier: Apache-2.0
// Finishing a journal (WriteJournal.h) on its token, the next time the library sees it.
// Only objects whose print (ObjectPrint.h) the journal holds are ever destroyed:
//   - an import still storing is undone: of the objects with the print of one it
//     stores, as many as there were not before go; and of the nameless objects, as many
//     as there were not before go, each one unfinished with the print of one the import
//     stores (what a kill inside the module's creating call leaves);
//   - an import that was replacing an older copy is completed: of each part of the
//     identity one object with the new print stays, and every other object with that
//     print or with the print of an older copy goes;
//   - a deletion is completed: every object with the print of one it destroys goes.
// Private keys go first, then public keys, then certificates, so what a cut finishing
// leaves of an identity still has its certificate. Finishing again after a cut picks up
// where it stopped: every step counts what is on the token now.
#pragma once

#include "token/pkcs11/JournalRecord.h"
#include "token/pkcs11/Pkcs11Call.h"
#include "token/pkcs11/Pkcs11Session.h"

// session: read/write on the record's token, logged in as the user when
// record.NeedsLogin() (else private objects stay out of sight and are left alone).
[[nodiscard]] Pkcs11Status FinishJournal(Pkcs11Session& session, const JournalRecord& record);
