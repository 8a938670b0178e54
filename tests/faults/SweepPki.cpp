// SPDX-License-Identifier: Apache-2.0
// Making the sweeps' certificates.
#include "tests/faults/SweepPki.h"

using namespace testpki;

namespace {

// Each authority gets a new EC P-256 key and a critical CA:TRUE basic constraint. A null issuer
// leaves options.issuer unset, as for the first authority.
TestCertificate MakeAuthority(const std::string& name, const std::string& serialHex,
                              const TestCertificate* issuer = nullptr) {
    CertificateOptions options;
    options.issuer = issuer;
    options.commonName = name;
    options.serialHex = serialHex;
    options.basicConstraints = "critical,CA:TRUE";
    options.key = MakeKey(KeyType::EcP256);
    return MakeCertificate(options);
}

}  // namespace

SweepAuthorities MakeSweepAuthorities() {
    TestCertificate first = MakeAuthority("Autoridade Um", "A1");
    // The second is issued by the first, so the first must exist before it. Both are moved into
    // the result only after the second is made.
    TestCertificate second = MakeAuthority("Autoridade Dois", "A2", &first);
    return {std::move(first), std::move(second)};
}

TestCertificate MakePerson(const TestCertificate& issuer, const std::string& name, const std::string& serialHex,
                           KeyPtr key, KeyType keyType) {
    CertificateOptions options;
    options.issuer = &issuer;
    options.commonName = name;
    options.serialHex = serialHex;
    options.keyType = keyType;
    // A given key is used as it is; a null one is replaced by a new key of keyType.
    options.key = key ? std::move(key) : MakeKey(keyType);
    return MakeCertificate(options);
}
