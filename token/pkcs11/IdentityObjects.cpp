// SPDX-License-Identifier: Apache-2.0
// Selecting one identity's objects: every certificate and key is read once (label,
// CKA_ID, public value, in one request per object), and the pairing is worked out from
// what was read.
#include "token/pkcs11/IdentityObjects.h"

#include <algorithm>

#include "token/pkcs11/AttributeTemplate.h"
#include "token/pkcs11/ObjectNames.h"
#include "token/pkcs11/OptionalAttributes.h"
#include "token/pkcs11/Pkcs11Objects.h"
#include "token/pkcs11/PublicValue.h"

namespace {

struct ObjectFacts {
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    CK_OBJECT_CLASS objectClass = CKO_DATA;
    Bytes label;  // CKA_LABEL as stored
    Bytes id;     // CKA_ID; empty when the object has none
    PublicValue value;
};

using Claims = std::vector<bool>;  // one per key

Pkcs11Status ReadFacts(Pkcs11Session& session, ObjectFacts& object) {
    std::vector<Bytes> values;
    if (object.objectClass == CKO_CERTIFICATE) {
        const Pkcs11Status status =
            ReadOptionalAttributes(session, object.handle, {CKA_LABEL, CKA_ID, CKA_VALUE}, values);
        if (!status.ok()) return status;
        object.value = CertificatePublicValue(values[2]);
    } else {
        const Pkcs11Status status = ReadOptionalAttributes(
            session, object.handle, {CKA_LABEL, CKA_ID, CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_EC_POINT}, values);
        if (!status.ok()) return status;
        object.value = KeyPublicValue(std::move(values[2]), std::move(values[3]), std::move(values[4]));
    }
    object.label = std::move(values[0]);
    object.id = std::move(values[1]);
    return {"C_GetAttributeValue", CKR_OK};
}

Pkcs11Status ListFacts(Pkcs11Session& session, CK_OBJECT_CLASS objectClass, std::vector<ObjectFacts>& out) {
    AttributeTemplate match;
    match.Ulong(CKA_CLASS, objectClass).Bool(CKA_TOKEN, true);
    std::vector<CK_OBJECT_HANDLE> handles;
    Pkcs11Status status = FindObjects(session, match, handles);
    for (std::size_t i = 0; status.ok() && i < handles.size(); ++i) {
        out.push_back({handles[i], objectClass, {}, {}, {}});
        status = ReadFacts(session, out.back());
    }
    return status;
}

bool SameNonEmpty(const Bytes& a, const Bytes& b) { return !a.empty() && a == b; }

// A private key that holds no public value of its own goes with a public key already
// taken by value, through the CKA_ID the two share.
void TakePrivateKeysOfTakenPublicKeys(const std::vector<ObjectFacts>& keys, Claims& taken) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (taken[i] || keys[i].objectClass != CKO_PRIVATE_KEY || !keys[i].value.Empty()) continue;
        for (std::size_t j = 0; j < keys.size() && !taken[i]; ++j) {
            taken[i] = taken[j] && keys[j].objectClass == CKO_PUBLIC_KEY && SameNonEmpty(keys[i].id, keys[j].id);
        }
    }
}

// The keys the certificate pairs with by itself, before any other certificate's claim. A
// certificate with a CKA_ID never takes keys by label.
Claims KeysOf(const ObjectFacts& certificate, const std::vector<ObjectFacts>& keys) {
    Claims taken(keys.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        taken[i] = SameNonEmpty(keys[i].id, certificate.id) || SameKeyPair(keys[i].value, certificate.value);
        any = any || taken[i];
    }
    if (any || !certificate.id.empty()) {
        TakePrivateKeysOfTakenPublicKeys(keys, taken);
        return taken;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) taken[i] = SameNonEmpty(keys[i].label, certificate.label);
    return taken;
}

// The keys some certificate other than `chosen` pairs with.
Claims ClaimedByOthers(CK_OBJECT_HANDLE chosen, const std::vector<ObjectFacts>& certificates,
                       const std::vector<ObjectFacts>& keys) {
    Claims claimed(keys.size(), false);
    for (const ObjectFacts& certificate : certificates) {
        if (certificate.handle == chosen) continue;
        const Claims its = KeysOf(certificate, keys);
        for (std::size_t i = 0; i < keys.size(); ++i) claimed[i] = claimed[i] || its[i];
    }
    return claimed;
}

}  // namespace

Pkcs11Status FindCertificateNamed(Pkcs11Session& session, std::string_view name, CK_OBJECT_HANDLE& certificate,
                                  Bytes& der) {
    certificate = CK_INVALID_HANDLE;
    der.clear();
    NameMatch match;
    Pkcs11Status status = FindByName(session, {CKO_CERTIFICATE}, name, match);
    for (std::size_t i = 0; status.ok() && i < match.objects.size(); ++i) {
        Bytes value;
        status = ReadAttribute(session, match.objects[i].handle, CKA_VALUE, value);
        if (!status.ok() || (certificate != CK_INVALID_HANDLE && value >= der)) continue;
        certificate = match.objects[i].handle;
        der = std::move(value);
    }
    if (!status.ok()) {
        certificate = CK_INVALID_HANDLE;
        der.clear();
    }
    return status;
}

std::vector<CK_OBJECT_HANDLE> IdentityObjects::DestroyOrder() const {
    std::vector<CK_OBJECT_HANDLE> order = privateKeys;
    order.insert(order.end(), publicKeys.begin(), publicKeys.end());
    if (Found()) order.push_back(certificate);
    return order;
}

Pkcs11Status SelectIdentity(Pkcs11Session& session, std::string_view name, IdentityObjects& out) {
    out = {};
    CK_OBJECT_HANDLE chosenHandle = CK_INVALID_HANDLE;
    Bytes der;
    Pkcs11Status status = FindCertificateNamed(session, name, chosenHandle, der);
    if (!status.ok() || chosenHandle == CK_INVALID_HANDLE) return status;
    std::vector<ObjectFacts> certificates;
    std::vector<ObjectFacts> keys;
    status = ListFacts(session, CKO_CERTIFICATE, certificates);
    if (status.ok()) status = ListFacts(session, CKO_PRIVATE_KEY, keys);
    if (status.ok()) status = ListFacts(session, CKO_PUBLIC_KEY, keys);
    if (!status.ok()) return status;
    const auto chosen = std::find_if(certificates.begin(), certificates.end(),
                                     [&](const ObjectFacts& c) { return c.handle == chosenHandle; });
    if (chosen == certificates.end()) return status;
    const Claims mine = KeysOf(*chosen, keys);
    const Claims others = ClaimedByOthers(chosenHandle, certificates, keys);
    out.certificate = chosenHandle;
    out.id = chosen->id;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!mine[i] || others[i]) continue;
        (keys[i].objectClass == CKO_PRIVATE_KEY ? out.privateKeys : out.publicKeys).push_back(keys[i].handle);
    }
    return status;
}
