// SPDX-License-Identifier: Apache-2.0
// Building the journal records of imports and deletions.
#include "token/pkcs11/CommandJournals.h"

#include <utility>

#include "token/pkcs11/Pkcs11Objects.h"

JournalObject StoredKey(CK_OBJECT_CLASS objectClass, const Bytes& id, const std::string& label, int before) {
    JournalObject object;
    object.role = JournalObject::Role::Identity;
    object.objectClass = objectClass;
    object.id = id;
    object.label = label;
    object.before = before;
    return object;
}

JournalObject StoredCertificate(JournalObject::Role role, const ParsedCertificate& certificate,
                                const std::string& label, int before) {
    JournalObject object = StoredKey(CKO_CERTIFICATE, certificate.keyId, label, before);
    object.role = role;
    object.issuer = certificate.issuer;
    object.serialNumber = certificate.serialNumber;
    return object;
}

namespace {

// An attribute the object does not have stays empty.
template <typename Value>
Pkcs11Status ReadIfPresent(Pkcs11Session& session, CK_OBJECT_HANDLE handle, CK_ATTRIBUTE_TYPE type, Value& out) {
    Pkcs11Status status = ReadAttribute(session, handle, type, out);
    if (status.rv == CKR_ATTRIBUTE_TYPE_INVALID) status.rv = CKR_OK;
    return status;
}

Pkcs11Status DoomedObject(Pkcs11Session& session, CK_OBJECT_HANDLE handle, CK_OBJECT_CLASS objectClass,
                          JournalObject& out) {
    out.role = JournalObject::Role::Doomed;
    out.objectClass = objectClass;
    Pkcs11Status status = ReadIfPresent(session, handle, CKA_LABEL, out.label);
    if (status.ok()) status = ReadIfPresent(session, handle, CKA_ID, out.id);
    if (!status.ok() || objectClass != CKO_CERTIFICATE) return status;
    status = ReadIfPresent(session, handle, CKA_ISSUER, out.issuer);
    if (status.ok()) status = ReadIfPresent(session, handle, CKA_SERIAL_NUMBER, out.serialNumber);
    return status;
}

}  // namespace

Pkcs11Status DeletionJournal(Pkcs11Session& session, const JournalToken& token, const IdentityObjects& identity,
                             JournalRecord& out) {
    out = JournalRecord{};
    out.token = token;
    out.step = JournalRecord::Step::Deleting;
    const std::pair<CK_OBJECT_CLASS, const std::vector<CK_OBJECT_HANDLE>*> parts[] = {
        {CKO_PRIVATE_KEY, &identity.privateKeys}, {CKO_PUBLIC_KEY, &identity.publicKeys}};
    for (const auto& [objectClass, handles] : parts) {
        for (const CK_OBJECT_HANDLE handle : *handles) {
            JournalObject object;
            const Pkcs11Status status = DoomedObject(session, handle, objectClass, object);
            if (!status.ok()) return status;
            out.objects.push_back(std::move(object));
        }
    }
    JournalObject certificate;
    const Pkcs11Status status = DoomedObject(session, identity.certificate, CKO_CERTIFICATE, certificate);
    if (status.ok()) out.objects.push_back(std::move(certificate));
    return status;
}
