// SPDX-License-Identifier: Apache-2.0
// Taking a PKCS#12 file apart into its private key and certificates, bag by bag (for
// files with and without an integrity MAC alike: OpenSSL's PKCS12_parse refuses a file
// without a MAC whenever a password is given, and decrypts what it finds without letting
// us look at the iteration counts first), and the cost of its key derivations.
#pragma once

#include <cstdint>
#include <vector>

#include "x509/KeyDerivationCost.h"
#include "x509/OpenSslHandles.h"

struct Pkcs12Objects {
    EvpPkeyPtr key;
    X509Ptr certificate;          // the certificate of the key, when the file holds it
    std::vector<X509Ptr> others;  // every other certificate
};

enum class UnpackResult { Ok, DecryptionFailed, Malformed, TooCostly };

// The cost (KeyDerivationCost.h) of every key derivation the file shows without its
// password: the MAC's, each encrypted safe's, and each shrouded key bag's in the safes that
// are not encrypted. Runs no key derivation. Parameters that do not decode are left to the
// reading that follows, which refuses them before deriving a key.
std::int64_t VisibleDerivationCost(const PKCS12* p12);

// Reads the safes with password (any MAC is the caller's to check first, and to charge to
// budget). Each encrypted safe and each shrouded key bag is charged to budget before it is
// decrypted, the bags inside an encrypted safe included, whose cost shows only once that
// safe is open: TooCostly when the budget would be passed. Without a MAC a wrong password
// shows only as content that does not decrypt or decode, hence DecryptionFailed for both.
UnpackResult UnpackPkcs12(PKCS12* p12, const char* password, DerivationBudget& budget, Pkcs12Objects& out);

// Moves the certificate that matches out.key from others into certificate.
void PickKeyCertificate(Pkcs12Objects& out);
