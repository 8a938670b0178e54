// SPDX-License-Identifier: Apache-2.0
// Templates of certificates and key pairs to store.
#include "token/pkcs11/ObjectTemplates.h"

namespace {

// Any type other than Rsa is stored as an EC key.
CK_KEY_TYPE KeyTypeOf(const KeyMaterial& key) { return key.type == KeyMaterial::Type::Rsa ? CKK_RSA : CKK_EC; }

}  // namespace

void CertificateTemplate(AttributeTemplate& out, const ParsedCertificate& certificate, const std::string& label,
                         CK_ULONG category) {
    // CKA_PRIVATE is false so the certificate is readable without a login; CKA_ID takes the
    // certificate's key id, the value by which PKCS#11 applications pair certificates with keys.
    out.Ulong(CKA_CLASS, CKO_CERTIFICATE)
        .Ulong(CKA_CERTIFICATE_TYPE, CKC_X_509)
        .Bool(CKA_TOKEN, true)
        .Bool(CKA_PRIVATE, false)
        .Text(CKA_LABEL, label)
        .Binary(CKA_ID, certificate.keyId)
        .Binary(CKA_SUBJECT, certificate.subject)
        .Binary(CKA_ISSUER, certificate.issuer)
        .Binary(CKA_SERIAL_NUMBER, certificate.serialNumber)
        .Binary(CKA_VALUE, certificate.der);
    // kCategoryLeftOut is all ones, a value outside the categories defined above, so it can mark
    // the attribute as omitted.
    if (category != kCategoryLeftOut) out.Ulong(CKA_CERTIFICATE_CATEGORY, category);
}

void PrivateKeyTemplate(AttributeTemplate& out, const KeyMaterial& key, const Bytes& subject,
                        const std::string& label) {
    const bool rsa = key.type == KeyMaterial::Type::Rsa;
    // The private key is sensitive and not extractable; decrypt is set only for RSA and derive
    // only for EC.
    out.Ulong(CKA_CLASS, CKO_PRIVATE_KEY)
        .Ulong(CKA_KEY_TYPE, KeyTypeOf(key))
        .Bool(CKA_TOKEN, true)
        .Bool(CKA_PRIVATE, true)
        .Bool(CKA_SENSITIVE, true)
        .Bool(CKA_EXTRACTABLE, false)
        .Text(CKA_LABEL, label)
        .Binary(CKA_ID, key.keyId)
        .Binary(CKA_SUBJECT, subject)
        .Bool(CKA_SIGN, true)
        .Bool(CKA_SIGN_RECOVER, false)
        .Bool(CKA_DECRYPT, rsa)
        .Bool(CKA_UNWRAP, false)
        .Bool(CKA_DERIVE, !rsa);
    if (rsa) {
        // RSA private keys carry the modulus, both exponents and the CRT parts.
        out.Binary(CKA_MODULUS, key.modulus)
            .Binary(CKA_PUBLIC_EXPONENT, key.publicExponent)
            .Binary(CKA_PRIVATE_EXPONENT, key.privateExponent)
            .Binary(CKA_PRIME_1, key.prime1)
            .Binary(CKA_PRIME_2, key.prime2)
            .Binary(CKA_EXPONENT_1, key.exponent1)
            .Binary(CKA_EXPONENT_2, key.exponent2)
            .Binary(CKA_COEFFICIENT, key.coefficient);
        // Returning here keeps the EC attributes out of an RSA template.
        return;
    }
    // An EC private key carries its curve in CKA_EC_PARAMS and its scalar in CKA_VALUE.
    out.Binary(CKA_EC_PARAMS, key.ecParams).Binary(CKA_VALUE, key.ecPrivateValue);
}

void PublicKeyTemplate(AttributeTemplate& out, const KeyMaterial& key, const Bytes& subject, const std::string& label) {
    const bool rsa = key.type == KeyMaterial::Type::Rsa;
    out.Ulong(CKA_CLASS, CKO_PUBLIC_KEY)
        .Ulong(CKA_KEY_TYPE, KeyTypeOf(key))
        .Bool(CKA_TOKEN, true)
        .Bool(CKA_PRIVATE, false)
        .Text(CKA_LABEL, label)
        .Binary(CKA_ID, key.keyId)
        .Binary(CKA_SUBJECT, subject)
        .Bool(CKA_VERIFY, true)
        .Bool(CKA_VERIFY_RECOVER, false)
        .Bool(CKA_ENCRYPT, rsa)
        .Bool(CKA_WRAP, false)
        .Bool(CKA_DERIVE, false);
    if (rsa) {
        out.Binary(CKA_MODULUS, key.modulus).Binary(CKA_PUBLIC_EXPONENT, key.publicExponent);
        return;
    }
    // An EC public key carries the curve and the point.
    out.Binary(CKA_EC_PARAMS, key.ecParams).Binary(CKA_EC_POINT, key.ecPoint);
}
