// SPDX-License-Identifier: Apache-2.0
// Pairing a certificate with a key of the import index by public value.
#include "token/pkcs11/KeyByPublicValue.h"

namespace {

bool SameRsaKey(const IndexedKey& key, const PublicValue& certificate) {
    return key.keyType == CKK_RSA && SameKeyPair(key.value, certificate);
}

bool SameEcPoint(const IndexedKey& key, const Bytes& point) {
    return key.keyType == CKK_EC && !point.empty() && key.value.ecPoint == point;
}

// Takes the id and label of a matching key where out still lacks them; true once both are taken.
bool TakeNames(const IndexedKey& key, KeyOnToken& out) {
    out.found = true;
    if (out.id.empty()) out.id = key.id;
    if (out.label.empty()) out.label = key.utf8Label;
    return !out.id.empty() && !out.label.empty();
}

// The keys of one class that hold the certificate's public value, in listing order.
std::vector<const IndexedKey*> Matching(const std::vector<IndexedKey>& keys, CK_OBJECT_CLASS objectClass,
                                        const PublicValue& certificate) {
    std::vector<const IndexedKey*> out;
    if (!certificate.modulus.empty()) {
        for (const IndexedKey& key : keys) {
            if (key.objectClass == objectClass && SameRsaKey(key, certificate)) out.push_back(&key);
        }
        return out;
    }
    if (objectClass != CKO_PUBLIC_KEY) return out;
    for (const Bytes& point : {EcPointAttribute(certificate.ecPoint), certificate.ecPoint}) {
        for (const IndexedKey& key : keys) {
            if (key.objectClass == objectClass && SameEcPoint(key, point)) out.push_back(&key);
        }
        if (!out.empty()) return out;
    }
    return out;
}

}  // namespace

KeyOnToken FindKeyByPublicValue(const std::vector<IndexedKey>& keys, bool privateKeysListed,
                                const PublicValue& certificate) {
    KeyOnToken out;
    if (certificate.Empty()) return out;
    std::vector<CK_OBJECT_CLASS> classes{CKO_PUBLIC_KEY};
    if (privateKeysListed) classes.insert(classes.begin(), CKO_PRIVATE_KEY);
    for (const CK_OBJECT_CLASS objectClass : classes) {
        for (const IndexedKey* key : Matching(keys, objectClass, certificate)) {
            if (TakeNames(*key, out)) return out;
        }
    }
    return out;
}
