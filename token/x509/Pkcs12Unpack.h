// Taking a PKCS#12 file apart into its private key and certificates, bag by bag (for
// files with and without an integrity MAC alike: OpenSSL's PKCS12_parse refuses a file
// without a MAC whenever a password is given, and decrypts what it finds without letting
// us look at the iteration counts first), and the bound on those counts.
#pragma once

#include <cstdint>
#include <vector>

#include "token/x509/OpenSslHandles.h"

struct Pkcs12Objects {
    EvpPkeyPtr key;
    X509Ptr certificate;          // the certificate of the key, when the file holds it
    std::vector<X509Ptr> others;  // every other certificate
};

enum class UnpackResult { Ok, DecryptionFailed, Malformed, TooCostly };

// The most rounds of key derivation a file may ask for, per derivation. Files people
// export use 1 to a few hundred thousand (OpenSSL writes 2048); a count past this bound
// makes opening the file take as long as the file's maker wants, so it is refused unrun.
constexpr std::int64_t kMaxKeyDerivationRounds = 10'000'000;

// Whether every iteration count the file shows without its password is within
// kMaxKeyDerivationRounds: the MAC's, each encrypted safe's, and each shrouded key bag's
// in the safes that are not encrypted. Runs no key derivation. Parameters that do not
// decode are left to the reading that follows, which refuses them before deriving a key.
bool IterationCountsWithinLimit(const PKCS12* p12);

// Reads the safes with password (any MAC is the caller's to check first). A shrouded key
// bag inside an encrypted safe, whose count shows only once that safe is decrypted, is
// checked before it is decrypted: TooCostly. Without a MAC a wrong password shows only as
// content that does not decrypt or decode, hence DecryptionFailed for both.
UnpackResult UnpackPkcs12(PKCS12* p12, const char* password, Pkcs12Objects& out);

// Moves the certificate that matches out.key from others into certificate.
void PickKeyCertificate(Pkcs12Objects& out);
