// SPDX-License-Identifier: Apache-2.0
// Certificates and key material for the benchmark tokens.
#include "bench/Identities.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "tests/support/TestPki.h"

namespace {

constexpr char kTransportPassword[] = "bancada";

}  // namespace

std::string IdentityLabel(const std::string& prefix, int index) {
    char number[16];
    std::snprintf(number, sizeof number, "%04d", index);
    return prefix + " " + number;
}

Bytes IdentityCertificate(const std::string& label, int serial) {
    testpki::CertificateOptions options;
    options.keyType = testpki::KeyType::EcP256;
    options.commonName = label;
    char serialHex[24];
    std::snprintf(serialHex, sizeof serialHex, "%X", serial);
    options.serialHex = serialHex;
    return testpki::MakeCertificate(options).der;
}

ParsedCertificate ParseIdentity(const Bytes& der) {
    ParsedCertificate parsed;
    if (ParseCertificate(der, parsed) != FileError::None)
        throw std::runtime_error("a benchmark certificate does not parse");
    return parsed;
}

KeyMaterial SharedKeyMaterial() {
    const testpki::KeyPtr key = testpki::SharedKey(testpki::KeyType::EcP256);
    const Bytes holder = IdentityCertificate("Chave", 1);
    const Bytes file = testpki::MakePkcs12(holder, key, kTransportPassword);
    Pkcs12Contents contents;
    if (ParsePkcs12(file, kTransportPassword, contents) != FileError::None)
        throw std::runtime_error("the benchmark key does not read back from PKCS#12");
    return std::move(contents.key);
}
