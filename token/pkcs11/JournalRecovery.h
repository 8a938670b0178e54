// SPDX-License-Identifier: Apache-2.0
// Finishing a journal (WriteJournal.h) on its token, the next time the library sees it:
//   - an import still storing is undone: of the objects that match each one it stores
//     (keys by class and CKA_ID, certificates by issuer and serial number), as many as
//     there were not before are destroyed, those under the import's label first;
//   - an import that was replacing an older copy is completed: of each part of the
//     identity the one under the new label stays and every other copy goes;
//   - a deletion is completed: every object of the class, CKA_ID and label it names goes
//     (a certificate of the issuer and serial number it names too).
// Private keys go first, then public keys, then certificates, so what a cut finishing
// leaves of an identity still has its certificate. Finishing again after a cut picks up
// where it stopped: every step counts what is on the token now.
#pragma once

#include "token/pkcs11/JournalRecord.h"
#include "token/pkcs11/Pkcs11Call.h"
#include "token/pkcs11/Pkcs11Session.h"

// session: read/write on the record's token, logged in as the user when
// record.NeedsLogin() (else private keys stay out of sight and are left alone).
[[nodiscard]] Pkcs11Status FinishJournal(Pkcs11Session& session, const JournalRecord& record);
