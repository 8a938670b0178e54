// SPDX-License-Identifier: Apache-2.0
// Building the journal records of imports and deletions.
#include "token/pkcs11/CommandJournals.h"

#include <utility>

#include "token/pkcs11/ObjectPrint.h"
#include "token/pkcs11/Pkcs11Objects.h"

namespace {

std::string TextOf(const CK_ATTRIBUTE* attribute) {
    if (attribute == nullptr || attribute->pValue == nullptr) return {};
    // Built from the attribute's length, since PKCS#11 texts carry no terminator. No attribute, or
    // one with no value, gives an empty string.
    return {static_cast<const char*>(attribute->pValue), attribute->ulValueLen};
}

}  // namespace

JournalObject StoredObject(JournalObject::Role role, CK_OBJECT_CLASS objectClass, const AttributeTemplate& object,
                           int before) {
    JournalObject out;
    out.role = role;
    out.objectClass = objectClass;
    // A template without CKA_LABEL gives an empty label.
    out.label = TextOf(object.Find(CKA_LABEL));
    out.print = PrintOfTemplate(objectClass, object);
    out.before = before;
    return out;
}

Pkcs11Status ObjectOnToken(Pkcs11Session& session, JournalObject::Role role, CK_OBJECT_HANDLE handle,
                           JournalObject& out) {
    // Reset first, so no field from an earlier use of out survives a failure.
    out = JournalObject{};
    out.role = role;
    Pkcs11Status status = PrintOfObject(session, handle, out.print);
    if (!status.ok()) return status;
    out.objectClass = out.print.objectClass;
    status = ReadAttribute(session, handle, CKA_LABEL, out.label);
    // An object that has no label is not an error: its label is left as read, and the status
    // becomes success.
    if (status.rv == CKR_ATTRIBUTE_TYPE_INVALID) status.rv = CKR_OK;
    return status;
}

Pkcs11Status DeletionJournal(Pkcs11Session& session, const JournalToken& token, const IdentityObjects& identity,
                             JournalRecord& out) {
    out = JournalRecord{};
    out.token = token;
    out.step = JournalRecord::Step::Deleting;
    // The record lists the private keys, then the public keys, then the certificate.
    std::vector<CK_OBJECT_HANDLE> handles = identity.privateKeys;
    handles.insert(handles.end(), identity.publicKeys.begin(), identity.publicKeys.end());
    handles.push_back(identity.certificate);
    for (const CK_OBJECT_HANDLE handle : handles) {
        JournalObject object;
        const Pkcs11Status status = ObjectOnToken(session, JournalObject::Role::Doomed, handle, object);
        // The first failure returns at once, with out holding the objects read before it.
        if (!status.ok()) return status;
        out.objects.push_back(std::move(object));
    }
    return {"C_GetAttributeValue", CKR_OK};
}
