// SPDX-License-Identifier: Apache-2.0
// Finding the key pair a certificate belongs to by its public value: a key made on the
// token (a request sent, the certificate received later) carries an id and a label of
// its own, which the certificate must take to be paired with it.
#pragma once

#include <string>

#include "token/pkcs11/Pkcs11Call.h"
#include "token/pkcs11/Pkcs11Session.h"
#include "token/pkcs11/PublicValue.h"

struct KeyOnToken {
    bool found = false;
    Bytes id;           // CKA_ID of the first matching key that has one
    std::string label;  // CKA_LABEL (UTF-8) of the first matching key that has one
};

// Looks for keys whose public value is the certificate's: private keys first (only when
// the session is logged in: a token shows no private key otherwise), then public keys.
// RSA keys match on modulus and public exponent; EC keys on their point (public keys
// only: a PKCS#11 EC private key holds no point). out.found is false when none matches.
[[nodiscard]] Pkcs11Status FindKeyByPublicValue(Pkcs11Session& session, bool loggedIn, const PublicValue& certificate,
                                                KeyOnToken& out);
