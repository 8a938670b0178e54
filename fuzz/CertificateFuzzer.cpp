// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: reading a certificate file people import (ParseCertificate, DER or
// PEM). What it accepts must be one whole DER certificate whose parts are well formed,
// and reading that DER again must give the same parts.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzCheck.h"
#include "x509/CertificateFile.h"

namespace {

constexpr std::uint8_t kSequenceTag = 0x30;
constexpr std::uint8_t kIntegerTag = 0x02;
constexpr std::size_t kSha1Size = 20;

bool SameParts(const ParsedCertificate& a, const ParsedCertificate& b) {
    return a.der == b.der && a.subject == b.subject && a.issuer == b.issuer && a.serialNumber == b.serialNumber &&
           a.keyId == b.keyId && a.commonName == b.commonName;
}

void CheckParts(const ParsedCertificate& parsed) {
    FUZZ_CHECK(!parsed.der.empty() && parsed.der[0] == kSequenceTag);
    FUZZ_CHECK(!parsed.subject.empty() && parsed.subject[0] == kSequenceTag);
    FUZZ_CHECK(!parsed.issuer.empty() && parsed.issuer[0] == kSequenceTag);
    FUZZ_CHECK(parsed.serialNumber.size() >= 3 && parsed.serialNumber[0] == kIntegerTag);
    FUZZ_CHECK(parsed.keyId.size() == kSha1Size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes input(data, data + size);
    ParsedCertificate parsed;
    const FileError result = ParseCertificate(input, parsed);
    if (size == 0) FUZZ_CHECK(result == FileError::Empty);
    if (result != FileError::None) {
        FUZZ_CHECK(result == FileError::Empty || result == FileError::NotCertificate);
        FUZZ_CHECK(parsed.der.empty());  // a refused file leaves the output alone
        return 0;
    }
    CheckParts(parsed);
    // DER is taken as it stands; PEM gives the DER of its one certificate block.
    if (input[0] == kSequenceTag && parsed.der.size() == input.size()) FUZZ_CHECK(parsed.der == input);

    ParsedCertificate again;
    FUZZ_CHECK(ParseCertificate(parsed.der, again) == FileError::None);
    FUZZ_CHECK(SameParts(parsed, again));
    return 0;
}
