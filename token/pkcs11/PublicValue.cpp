// SPDX-License-Identifier: Apache-2.0
// Public values of certificates and key objects, and their comparison.
#include "token/pkcs11/PublicValue.h"

#include <algorithm>

#include "x509/KeyId.h"
#include "x509/OpenSslHandles.h"

namespace {

constexpr std::uint8_t kOctetStringTag = 0x04;
// Lengths below 0x80 take the DER short form, a single byte holding the length; a P-256
// uncompressed point of 65 bytes is written as 04 41 followed by the point.
constexpr std::uint8_t kShortLengthLimit = 0x80;
// Lengths from 0x80 to 0xFF take the long form with one length byte; a 133-byte P-521 point is
// written as 04 81 85 followed by the point.
constexpr std::uint8_t kOneLengthByte = 0x81;
constexpr std::size_t kOneByteLengthLimit = 0x100;

// Strips leading zero bytes so that equal numbers compare equal as bytes: 00 C3 01 becomes C3 01,
// and an all-zero input becomes empty.
Bytes WithoutLeadingZeros(Bytes number) {
    const auto first = std::find_if(number.begin(), number.end(), [](std::uint8_t b) { return b != 0; });
    number.erase(number.begin(), first);
    return number;
}

// The point wrapped in a DER OCTET STRING, as CKA_EC_POINT holds it.
Bytes OctetString(const Bytes& point) {
    Bytes out{kOctetStringTag};
    if (point.size() < kShortLengthLimit) {
        out.push_back(static_cast<std::uint8_t>(point.size()));
    } else if (point.size() < kOneByteLengthLimit) {
        out.push_back(kOneLengthByte);
        out.push_back(static_cast<std::uint8_t>(point.size()));
    } else {
        return {};  // no curve has points this long
    }
    out.insert(out.end(), point.begin(), point.end());
    return out;
}

}  // namespace

PublicValue CertificatePublicValue(const ParsedCertificate& certificate) {
    PublicValue value;
    value.modulus = certificate.rsaModulus;
    value.exponent = certificate.rsaExponent;
    value.ecPoint = certificate.ecPoint;
    return value;
}

PublicValue CertificatePublicValue(const Bytes& der) {
    PublicValue value;
    const unsigned char* cursor = der.data();
    X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    if (!certificate) return value;
    (void)PublicKeyValue(X509_get0_pubkey(certificate.get()), value.modulus, value.exponent, value.ecPoint);
    return value;
}

// A modulus that is empty after stripping marks the value as EC. The exponent is kept only for RSA
// and the point only for EC, so the result never holds both.
PublicValue KeyPublicValue(Bytes modulus, Bytes exponent, Bytes ecPoint) {
    PublicValue value;
    value.modulus = WithoutLeadingZeros(std::move(modulus));
    if (!value.modulus.empty()) value.exponent = WithoutLeadingZeros(std::move(exponent));
    if (value.modulus.empty()) value.ecPoint = std::move(ecPoint);
    return value;
}

Bytes EcPointAttribute(const Bytes& point) { return OctetString(point); }

// The certificate decides the key type. A key object without an exponent matches on the modulus
// alone. Two values with no point never match, so empty values are not taken as one pair.
bool SameKeyPair(const PublicValue& key, const PublicValue& certificate) {
    if (!certificate.modulus.empty()) {
        if (key.modulus != certificate.modulus) return false;
        return key.exponent.empty() || key.exponent == certificate.exponent;
    }
    if (certificate.ecPoint.empty() || key.ecPoint.empty()) return false;
    return key.ecPoint == certificate.ecPoint || key.ecPoint == OctetString(certificate.ecPoint);
}
