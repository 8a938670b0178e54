// SPDX-License-Identifier: Apache-2.0
// The search for a certificate's key pair: one search per key class and encoding, by the
// value itself, so the token does the comparing; the candidates' exponents, ids and
// labels are then read one by one.
#include "token/pkcs11/KeyByPublicValue.h"

#include <utility>
#include <vector>

#include "token/pkcs11/AttributeTemplate.h"
#include "token/pkcs11/Pkcs11Objects.h"

namespace {

Pkcs11Status FindRsaKeys(Pkcs11Session& session, CK_OBJECT_CLASS objectClass, const PublicValue& certificate,
                         std::vector<CK_OBJECT_HANDLE>& out) {
    out.clear();
    AttributeTemplate match;
    match.Ulong(CKA_CLASS, objectClass).Ulong(CKA_KEY_TYPE, CKK_RSA).Binary(CKA_MODULUS, certificate.modulus);
    std::vector<CK_OBJECT_HANDLE> candidates;
    const Pkcs11Status found = FindObjects(session, match, candidates);
    if (!found.ok()) return found;
    for (const CK_OBJECT_HANDLE key : candidates) {
        Bytes exponent;
        const Pkcs11Status read = ReadAttribute(session, key, CKA_PUBLIC_EXPONENT, exponent);
        // A private key that does not show its exponent is matched by the modulus alone.
        if (!read.ok() && read.rv != CKR_ATTRIBUTE_TYPE_INVALID && read.rv != CKR_ATTRIBUTE_SENSITIVE) return read;
        if (SameKeyPair(KeyPublicValue(certificate.modulus, std::move(exponent), {}), certificate)) out.push_back(key);
    }
    return found;
}

// CKA_EC_POINT is a DER OCTET STRING around the point; some modules store the bare point.
Pkcs11Status FindEcPublicKeys(Pkcs11Session& session, const PublicValue& certificate,
                              std::vector<CK_OBJECT_HANDLE>& out) {
    out.clear();
    const Bytes wrapped = EcPointAttribute(certificate.ecPoint);
    for (const Bytes* encoding : {&wrapped, &certificate.ecPoint}) {
        if (encoding->empty()) continue;
        AttributeTemplate match;
        match.Ulong(CKA_CLASS, CKO_PUBLIC_KEY).Ulong(CKA_KEY_TYPE, CKK_EC).Binary(CKA_EC_POINT, *encoding);
        const Pkcs11Status found = FindObjects(session, match, out);
        if (!found.ok() || !out.empty()) return found;
    }
    return {"C_FindObjects", CKR_OK};
}

// Takes the id and label of a matching key where out still lacks them.
Pkcs11Status TakeNames(Pkcs11Session& session, CK_OBJECT_HANDLE key, KeyOnToken& out) {
    out.found = true;
    if (out.id.empty()) {
        const Pkcs11Status read = ReadAttribute(session, key, CKA_ID, out.id);
        if (!read.ok() && read.rv != CKR_ATTRIBUTE_TYPE_INVALID) return read;
    }
    if (out.label.empty()) {
        const Pkcs11Status read = ReadAttribute(session, key, CKA_LABEL, out.label);
        if (!read.ok() && read.rv != CKR_ATTRIBUTE_TYPE_INVALID) return read;
    }
    return {"C_GetAttributeValue", CKR_OK};
}

Pkcs11Status FindKeys(Pkcs11Session& session, CK_OBJECT_CLASS objectClass, const PublicValue& certificate,
                      std::vector<CK_OBJECT_HANDLE>& out) {
    if (!certificate.modulus.empty()) return FindRsaKeys(session, objectClass, certificate, out);
    out.clear();
    if (objectClass == CKO_PUBLIC_KEY) return FindEcPublicKeys(session, certificate, out);
    return {"C_FindObjects", CKR_OK};
}

}  // namespace

Pkcs11Status FindKeyByPublicValue(Pkcs11Session& session, bool loggedIn, const PublicValue& certificate,
                                  KeyOnToken& out) {
    out = KeyOnToken{};
    if (certificate.Empty()) return {"C_FindObjects", CKR_OK};
    std::vector<CK_OBJECT_CLASS> classes{CKO_PUBLIC_KEY};
    if (loggedIn) classes.insert(classes.begin(), CKO_PRIVATE_KEY);
    for (const CK_OBJECT_CLASS objectClass : classes) {
        std::vector<CK_OBJECT_HANDLE> keys;
        const Pkcs11Status found = FindKeys(session, objectClass, certificate, keys);
        if (!found.ok()) return found;
        for (const CK_OBJECT_HANDLE key : keys) {
            const Pkcs11Status named = TakeNames(session, key, out);
            if (!named.ok()) return named;
            if (!out.id.empty() && !out.label.empty()) return named;
        }
    }
    return {"C_FindObjects", CKR_OK};
}
