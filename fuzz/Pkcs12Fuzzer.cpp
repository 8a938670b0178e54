// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: opening a PKCS#12 file (ParsePkcs12) with the password "fuzz". What
// it accepts must hold a complete RSA or P-256/P-384 key and the certificate of that key
// (same CKA_ID), and every certificate in it must read again on its own.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzCheck.h"
#include "x509/CertificateFile.h"
#include "x509/Pkcs12File.h"

namespace {

constexpr char kPassword[] = "fuzz";
constexpr std::size_t kSha1Size = 20;

void CheckCertificate(const ParsedCertificate& certificate) {
    FUZZ_CHECK(!certificate.der.empty());
    FUZZ_CHECK(certificate.keyId.size() == kSha1Size);
    ParsedCertificate again;
    FUZZ_CHECK(ParseCertificate(certificate.der, again) == FileError::None);
    FUZZ_CHECK(again.der == certificate.der && again.keyId == certificate.keyId);
}

void CheckKey(const KeyMaterial& key) {
    FUZZ_CHECK(key.keyId.size() == kSha1Size);
    FUZZ_CHECK(key.bits > 0);
    if (key.type == KeyMaterial::Type::Rsa) {
        FUZZ_CHECK(!key.modulus.empty() && key.modulus[0] != 0);
        FUZZ_CHECK(!key.publicExponent.empty() && !key.privateExponent.empty());
        FUZZ_CHECK(!key.prime1.empty() && !key.prime2.empty());
        FUZZ_CHECK(!key.exponent1.empty() && !key.exponent2.empty() && !key.coefficient.empty());
        FUZZ_CHECK(key.ecParams.empty() && key.ecPoint.empty() && key.ecPrivateValue.empty());
        return;
    }
    // P-256 or P-384: the OID, an OCTET STRING around 04 || X || Y, the padded secret.
    const std::size_t field = key.ecPrivateValue.size();
    FUZZ_CHECK(field == 32 || field == 48);
    FUZZ_CHECK(!key.ecParams.empty() && key.ecParams[0] == 0x06);
    FUZZ_CHECK(key.ecPoint.size() == 2 + 1 + 2 * field);
    FUZZ_CHECK(key.ecPoint[0] == 0x04 && key.ecPoint[1] == 1 + 2 * field && key.ecPoint[2] == 0x04);
    FUZZ_CHECK(key.modulus.empty() && key.privateExponent.empty());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    LoadPkcs12Providers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes input(data, data + size);
    Pkcs12Contents contents;
    const FileError result = ParsePkcs12(input, kPassword, contents);
    if (size == 0) FUZZ_CHECK(result == FileError::Empty);
    if (result != FileError::None) {
        FUZZ_CHECK(result == FileError::Empty || result == FileError::WrongPassword || result == FileError::Damaged ||
                   result == FileError::Unsupported);
        FUZZ_CHECK(contents.certificate.der.empty() && contents.key.keyId.empty());  // nothing half-filled
        return 0;
    }
    CheckKey(contents.key);
    CheckCertificate(contents.certificate);
    FUZZ_CHECK(contents.certificate.keyId == contents.key.keyId);
    for (const ParsedCertificate& other : contents.caCertificates) CheckCertificate(other);
    return 0;
}
