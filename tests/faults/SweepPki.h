// SPDX-License-Identifier: Apache-2.0
// The certificates the sweeps of this directory import: two CA certificates, and the
// certificates of people they issue.
#pragma once

#include <string>

#include "tests/support/TestPki.h"

struct SweepAuthorities {
    testpki::TestCertificate first;   // "Autoridade Um", serial A1
    testpki::TestCertificate second;  // "Autoridade Dois", serial A2, issued by the first
};

SweepAuthorities MakeSweepAuthorities();

// A person's certificate issued by `issuer`; a new EC P-256 key unless one is given.
testpki::TestCertificate MakePerson(const testpki::TestCertificate& issuer, const std::string& name,
                                    const std::string& serialHex, testpki::KeyPtr key = {},
                                    testpki::KeyType keyType = testpki::KeyType::EcP256);
