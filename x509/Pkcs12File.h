// SPDX-License-Identifier: Apache-2.0
// Opening a PKCS#12 file (with OpenSSL 3's default and legacy providers) into the key
// parts and certificates a token stores. Secret parts live in wiping buffers.
#pragma once

#include "x509/CertificateFile.h"
#include "x509/SecureBytes.h"

struct KeyMaterial {
    enum class Type { Rsa, Ec } type = Type::Rsa;
    // RSA (unsigned big-endian, no leading zeros)
    Bytes modulus;
    Bytes publicExponent;
    SecureBytes privateExponent, prime1, prime2, exponent1, exponent2, coefficient;
    // EC
    Bytes ecParams;              // DER of the named curve OID (P-256, P-384 only)
    Bytes ecPoint;               // DER OCTET STRING around the uncompressed point
    SecureBytes ecPrivateValue;  // padded to the field size
    Bytes keyId;                 // SHA-1 of the modulus bytes, or of the raw EC point
    int bits = 0;
};

struct Pkcs12Contents {
    KeyMaterial key;
    ParsedCertificate certificate;                  // the certificate of the key
    std::vector<ParsedCertificate> caCertificates;  // the other certificates in the file
};

// Loads OpenSSL's "default" and "legacy" providers once for the process (RC2 and 3DES
// files need "legacy"). Returns whether "legacy" is available; modern files open without it.
bool LoadPkcs12Providers();

// password may be empty or nullptr ("" and no password are both tried, as files differ);
// UTF-8, or the client's Windows-1252 text (its UTF-8 form is tried when it does not open).
FileError ReadPkcs12File(const std::string& path, const char* password, Pkcs12Contents& out);
FileError ParsePkcs12(const Bytes& data, const char* password, Pkcs12Contents& out);
