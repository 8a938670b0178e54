// SPDX-License-Identifier: Apache-2.0
// The journal records (JournalRecord.h) of the library's multi-object commands: what a
// PKCS#12 import stores, and what a deletion destroys.
#pragma once

#include <string>
#include <vector>

#include "token/pkcs11/IdentityObjects.h"
#include "token/pkcs11/JournalRecord.h"
#include "token/pkcs11/Pkcs11Call.h"
#include "token/pkcs11/Pkcs11Session.h"
#include "x509/CertificateFile.h"

// A key an import stores, found again by class and CKA_ID; before: how many keys of that
// class and id the token held.
[[nodiscard]] JournalObject StoredKey(CK_OBJECT_CLASS objectClass, const Bytes& id, const std::string& label,
                                      int before);
// A certificate an import stores, found again by issuer and serial number.
[[nodiscard]] JournalObject StoredCertificate(JournalObject::Role role, const ParsedCertificate& certificate,
                                              const std::string& label, int before);

// A deletion's record: each object's class, CKA_ID and label, and a certificate's issuer
// and serial number, read from the token.
[[nodiscard]] Pkcs11Status DeletionJournal(Pkcs11Session& session, const JournalToken& token,
                                           const IdentityObjects& identity, JournalRecord& out);
