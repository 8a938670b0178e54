// SPDX-License-Identifier: Apache-2.0
// Finding the key pair a certificate belongs to by its public value: a key made on the
// token (a request sent, the certificate received later) carries an id and a label of
// its own, which the certificate must take to be paired with it. The keys are those the
// import index read from the token (ImportIndex.h), with their public values.
#pragma once

#include <p11-kit/pkcs11.h>

#include <string>
#include <vector>

#include "token/pkcs11/PublicValue.h"

// A key object as the import index holds it.
struct IndexedKey {
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    CK_OBJECT_CLASS objectClass = CKO_PUBLIC_KEY;
    CK_KEY_TYPE keyType = CKK_VENDOR_DEFINED;  // unknown when the key does not say
    Bytes id;
    std::string utf8Label;  // empty when the key has none
    PublicValue value;      // as KeyPublicValue makes it; empty when the key shows none
};

struct KeyOnToken {
    bool found = false;
    Bytes id;           // CKA_ID of the first matching key that has one
    std::string label;  // CKA_LABEL (UTF-8) of the first matching key that has one
};

// Looks among keys (in the token's listing order) for those whose public value is the
// certificate's: private keys first (only when privateKeysListed: a token shows no
// private key outside a login), then public keys. RSA keys match on modulus and public
// exponent (a private key that does not show its exponent on the modulus alone); EC
// keys on their point, as PKCS#11 wraps it, or else bare as some modules store it
// (public keys only: a PKCS#11 EC private key holds no point).
[[nodiscard]] KeyOnToken FindKeyByPublicValue(const std::vector<IndexedKey>& keys, bool privateKeysListed,
                                              const PublicValue& certificate);
