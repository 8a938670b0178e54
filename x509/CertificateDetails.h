// SPDX-License-Identifier: Apache-2.0
// What the certificate viewer shows, decoded from a DER certificate. Texts are UTF-8
// (the viewer's own texts are Brazilian Portuguese).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct CertificateField {
    std::string name;  // e.g. "CN", "CPF", "Data de nascimento"
    std::string value;
};

enum class CertificateValidity { Valid, Expired, NotYetValid };

struct CertificateDetails {
    bool ok = false;
    std::string error;  // when !ok: why the bytes are not a certificate (Portuguese)

    std::vector<CertificateField> subject;  // every attribute, in order
    std::vector<CertificateField> issuer;
    std::string subjectLine;  // one line, "CN=..., O=..., C=BR"
    std::string issuerLine;
    std::string serialNumber;  // hex, colon-separated
    int version = 0;           // 1, 2, 3
    std::string notBefore;     // "dd/mm/aaaa hh:mm:ss -03": local time, the zone named
    std::string notAfter;
    CertificateValidity validity = CertificateValidity::Valid;
    std::string validityStatement;  // "Válido", "Expirado em ...", "Ainda não válido (válido a partir de ...)"
    std::string signatureAlgorithm;
    std::string publicKeyAlgorithm;  // "RSA", "EC (P-256)", ...
    int publicKeyBits = 0;
    std::string sha1Fingerprint;  // hex, colon-separated
    std::string sha256Fingerprint;
    std::vector<std::string> keyUsage;          // Portuguese names
    std::vector<std::string> extendedKeyUsage;  // names or OIDs
    std::vector<std::string> subjectAltNames;   // "email:...", "DNS:...", "URI:...", "otherName <oid>: ..."
    std::string basicConstraints;               // "CA: sim, comprimento do caminho: 0" or empty
    // ICP-Brasil fields decoded from otherName entries of the subject alternative name
    // (arc 2.16.76.1.3): CPF, data de nascimento, NIS, RG, CNPJ, responsável, ...
    std::vector<CertificateField> icpFields;
};

CertificateDetails DecodeCertificateDetails(const std::uint8_t* der, std::size_t length, std::time_t now);

// PEM text of a DER certificate ("-----BEGIN CERTIFICATE-----" ...).
std::string CertificateToPem(const std::uint8_t* der, std::size_t length);
