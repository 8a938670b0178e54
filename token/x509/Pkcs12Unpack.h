// Taking a PKCS#12 file apart into its private key and certificates. OpenSSL's
// PKCS12_parse refuses a file without an integrity MAC whenever a password is given, so
// such files are walked bag by bag here.
#pragma once

#include <vector>

#include "token/x509/OpenSslHandles.h"

struct Pkcs12Objects {
    EvpPkeyPtr key;
    X509Ptr certificate;          // the certificate of the key, when the file holds it
    std::vector<X509Ptr> others;  // every other certificate
};

enum class UnpackResult { Ok, DecryptionFailed, Malformed };

// Reads a file that has no MAC. Without a MAC a wrong password shows only as content
// that does not decrypt or decode, hence DecryptionFailed for both.
UnpackResult UnpackPkcs12WithoutMac(PKCS12* p12, const char* password, Pkcs12Objects& out);

// Moves the certificate that matches out.key from others into certificate.
void PickKeyCertificate(Pkcs12Objects& out);
