// SPDX-License-Identifier: Apache-2.0
// The identifier that a certificate and its key pair share on the token (CKA_ID): SHA-1
// of the RSA modulus or of the uncompressed EC point, as other PKCS#11 software expects.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "x509/CertificateFile.h"

// The RSA modulus, unsigned big-endian without leading zeros.
bool RsaModulusBytes(const EVP_PKEY* key, Bytes& out);

// The RSA public exponent, the same way.
bool RsaExponentBytes(const EVP_PKEY* key, Bytes& out);

// The EC public point in uncompressed form (04 || X || Y), whatever form the key holds.
bool EcUncompressedPoint(const EVP_PKEY* key, Bytes& out);

// The key's public value: an RSA key's modulus and exponent, or an EC key's point; all
// left empty, and false, for other keys and keys that cannot be read.
bool PublicKeyValue(const EVP_PKEY* key, Bytes& modulus, Bytes& exponent, Bytes& point);

Bytes Sha1Of(const Bytes& data);

// SHA-1 of the modulus or the point; for other key types, or a key OpenSSL cannot load,
// SHA-1 of the SubjectPublicKeyInfo's BIT STRING content. Empty only on failure.
Bytes CertificateKeyId(const X509* certificate);

// The same identifier computed from a key; empty for key types other than RSA and EC.
Bytes KeyIdOf(const EVP_PKEY* key);
