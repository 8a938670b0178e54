// SPDX-License-Identifier: Apache-2.0
// The journal records (JournalRecord.h) of the library's commands that write objects:
// what an import stores (and what older copy it replaces), and what a deletion destroys.
#pragma once

#include <string>
#include <vector>

#include "token/pkcs11/AttributeTemplate.h"
#include "token/pkcs11/IdentityObjects.h"
#include "token/pkcs11/JournalRecord.h"
#include "token/pkcs11/Pkcs11Call.h"
#include "token/pkcs11/Pkcs11Session.h"

// An object an import stores, by the template it is created from; before: how many
// objects with its print the token holds now.
[[nodiscard]] JournalObject StoredObject(JournalObject::Role role, CK_OBJECT_CLASS objectClass,
                                         const AttributeTemplate& object, int before);
// An object on the token that the command destroys (role Doomed or Superseded), by its
// print read from the token.
[[nodiscard]] Pkcs11Status ObjectOnToken(Pkcs11Session& session, JournalObject::Role role, CK_OBJECT_HANDLE handle,
                                         JournalObject& out);

// A deletion's record: each object the identity is made of.
[[nodiscard]] Pkcs11Status DeletionJournal(Pkcs11Session& session, const JournalToken& token,
                                           const IdentityObjects& identity, JournalRecord& out);
