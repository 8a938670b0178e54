// SPDX-License-Identifier: Apache-2.0
// The public half of a key pair as a certificate and the token's key objects show it:
// the RSA modulus and public exponent, or the EC point. Two objects hold the same key
// pair when these agree, whatever CKA_ID or label each was given.
#pragma once

#include "x509/CertificateFile.h"

struct PublicValue {
    Bytes modulus;   // RSA: unsigned big-endian, no leading zeros
    Bytes exponent;  // RSA: the same; a private key object may leave it out
    Bytes ecPoint;   // EC: a certificate's point uncompressed; a key object's as it is stored

    [[nodiscard]] bool Empty() const { return modulus.empty() && ecPoint.empty(); }
};

// The public key of a certificate; empty for other key types, and for bytes that are not
// a certificate.
[[nodiscard]] PublicValue CertificatePublicValue(const ParsedCertificate& certificate);
[[nodiscard]] PublicValue CertificatePublicValue(const Bytes& der);

// A key object's public value from its CKA_MODULUS, CKA_PUBLIC_EXPONENT and CKA_EC_POINT,
// each empty when the object lacks it (an EC private key usually has no point).
[[nodiscard]] PublicValue KeyPublicValue(Bytes modulus, Bytes exponent, Bytes ecPoint);

// CKA_EC_POINT as PKCS#11 asks for it: the point inside a DER OCTET STRING (empty for a
// point longer than any curve's), e.g. to search for a key by its point.
[[nodiscard]] Bytes EcPointAttribute(const Bytes& point);

// Whether a key object's value is the certificate's. CKA_EC_POINT is compared both as
// the DER OCTET STRING PKCS#11 asks for and as the bare point some modules store.
[[nodiscard]] bool SameKeyPair(const PublicValue& key, const PublicValue& certificate);
