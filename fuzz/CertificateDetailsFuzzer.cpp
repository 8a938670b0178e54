// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: the certificate viewer's decoder (DecodeCertificateDetails), with
// its extensions and the ICP-Brasil fields of otherName entries. Whatever the bytes,
// every text it gives is UTF-8 without control characters (the viewer shows them as
// lines), and what it states about the bytes holds.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "x509/CertificateDetails.h"
#include "x509/OpenSslHandles.h"

namespace {

// Fixed moments, so every run decodes alike: before, within and after the seeds' periods.
constexpr std::time_t kMoments[] = {946684800, 1900000000, 4102444800};  // 2000, 2030, 2100
constexpr char kMalformed[] = "(valor malformado)";

bool IsCleanUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x20 || lead == 0x7F) return false;
        std::size_t size = 1;
        std::uint32_t code = lead;
        std::uint32_t minimum = 0;
        if (lead >= 0x80) {
            if ((lead & 0xE0) == 0xC0) {
                size = 2, code = lead & 0x1Fu, minimum = 0x80;
            } else if ((lead & 0xF0) == 0xE0) {
                size = 3, code = lead & 0x0Fu, minimum = 0x800;
            } else if ((lead & 0xF8) == 0xF0) {
                size = 4, code = lead & 0x07u, minimum = 0x10000;
            } else {
                return false;
            }
        }
        if (size > text.size() - i) return false;
        for (std::size_t k = 1; k < size; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += size;
    }
    return true;
}

void CheckText(const std::string& text) { FUZZ_CHECK(IsCleanUtf8(text)); }

void CheckFields(const std::vector<CertificateField>& fields) {
    for (const CertificateField& field : fields) {
        FUZZ_CHECK(!field.name.empty());
        CheckText(field.name);
        CheckText(field.value);
    }
}

void CheckTexts(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) CheckText(text);
}

std::string Hex(const unsigned char* data, std::size_t length) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        if (i > 0) out += ':';
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0x0F];
    }
    return out;
}

std::string Digest(const EVP_MD* digest, const std::uint8_t* data, std::size_t size) {
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    FUZZ_CHECK(EVP_Digest(data, size, value, &length, digest, nullptr) == 1);
    return Hex(value, length);
}

// One whole DER certificate as OpenSSL reads it, or null.
X509Ptr WholeCertificate(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > static_cast<std::size_t>(LONG_MAX)) return nullptr;
    const unsigned char* cursor = data;
    X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(size)));
    if (!certificate || cursor != data + size) return nullptr;
    return certificate;
}

// "dd/mm/aaaa hh:mm:ss ZONE" in local time: the year may take a fifth digit or a sign
// once shifted into the local zone, the zone's name is never empty.
void CheckDate(const std::string& date) {
    if (date == kMalformed) return;
    const std::size_t zone = date.rfind(' ');
    FUZZ_CHECK(zone != std::string::npos && zone >= 19 && zone + 1 < date.size());
    FUZZ_CHECK(date[2] == '/' && date[5] == '/' && date[zone - 3] == ':' && date[zone - 6] == ':');
}

// The period as OpenSSL compares it with the moment: not yet valid before notBefore,
// expired after notAfter, valid from one to the other, both seconds included.
void CheckValidity(const CertificateDetails& details, const X509* certificate, std::time_t now) {
    const int fromStart = ASN1_TIME_cmp_time_t(X509_get0_notBefore(certificate), now);
    const int fromEnd = ASN1_TIME_cmp_time_t(X509_get0_notAfter(certificate), now);
    const bool readable = details.notBefore != kMalformed && details.notAfter != kMalformed;
    if (!readable) {
        FUZZ_CHECK(details.validity == CertificateValidity::Expired);
        return;
    }
    if (fromStart == -2 || fromEnd == -2) return;
    if (fromStart > 0) {
        FUZZ_CHECK(details.validity == CertificateValidity::NotYetValid);
        FUZZ_CHECK(details.validityStatement.find(details.notBefore) != std::string::npos);
    } else if (fromEnd < 0) {
        FUZZ_CHECK(details.validity == CertificateValidity::Expired);
        FUZZ_CHECK(details.validityStatement.find(details.notAfter) != std::string::npos);
    } else {
        FUZZ_CHECK(details.validity == CertificateValidity::Valid);
        FUZZ_CHECK(details.validityStatement == "Válido");
    }
}

void CheckDecoded(const CertificateDetails& details, const X509* certificate, std::time_t now, const std::uint8_t* data,
                  std::size_t size) {
    FUZZ_CHECK(details.error.empty());
    CheckFields(details.subject);
    CheckFields(details.issuer);
    CheckFields(details.icpFields);
    CheckText(details.subjectLine);
    CheckText(details.issuerLine);
    CheckText(details.serialNumber);
    CheckText(details.signatureAlgorithm);
    CheckText(details.publicKeyAlgorithm);
    CheckText(details.basicConstraints);
    CheckTexts(details.keyUsage);
    CheckTexts(details.extendedKeyUsage);
    CheckTexts(details.subjectAltNames);
    FUZZ_CHECK(!details.serialNumber.empty());
    // The version field counts from 0 (v1); any value OpenSSL accepts is shown one up.
    const long versionField = X509_get_version(certificate);
    if (versionField >= 0 && versionField <= 2) FUZZ_CHECK(details.version == versionField + 1);
    FUZZ_CHECK(details.publicKeyBits >= 0);
    CheckDate(details.notBefore);
    CheckDate(details.notAfter);
    CheckValidity(details, certificate, now);
    FUZZ_CHECK(details.sha1Fingerprint == Digest(EVP_sha1(), data, size));
    FUZZ_CHECK(details.sha256Fingerprint == Digest(EVP_sha256(), data, size));
    // The one-line form is empty exactly when the subject has no attribute.
    FUZZ_CHECK(details.subject.empty() == details.subjectLine.empty());
}

// The PEM form is one "CERTIFICATE" block whose body is the given bytes.
void CheckPem(const std::uint8_t* data, std::size_t size) {
    const std::string pem = CertificateToPem(data, size);
    FUZZ_CHECK(pem.rfind("-----BEGIN CERTIFICATE-----\n", 0) == 0);
    const BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    FUZZ_CHECK(bio != nullptr);
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* body = nullptr;
    long length = 0;
    const bool read = PEM_read_bio(bio.get(), &name, &header, &body, &length) == 1;
    const bool pemHoldsTheBytes = read && std::strcmp(name, "CERTIFICATE") == 0 && length >= 0 &&
                                  static_cast<std::size_t>(length) == size && std::memcmp(body, data, size) == 0;
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(body);
    FUZZ_CHECK(pemHoldsTheBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const X509Ptr certificate = WholeCertificate(data, size);
    for (const std::time_t now : kMoments) {
        const CertificateDetails details = DecodeCertificateDetails(data, size, now);
        FUZZ_CHECK(details.ok == (certificate != nullptr));
        if (!details.ok) {
            FUZZ_CHECK(!details.error.empty());
            CheckText(details.error);
            FUZZ_CHECK(CertificateToPem(data, size).empty());
            return 0;
        }
        CheckDecoded(details, certificate.get(), now, data, size);
    }
    CheckPem(data, size);
    return 0;
}
