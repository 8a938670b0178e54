// SPDX-License-Identifier: Apache-2.0
// The identities the benchmarks put on tokens and import: certificates made at run time
// with the tests' PKI helpers, over one EC P-256 key shared by all (making keys is the
// slow part) or each over a key of its own, and the key as the client's import would
// read it from a PKCS#12 file.
#pragma once

#include <p11-kit/pkcs11.h>

#include <string>

#include "x509/CertificateFile.h"
#include "x509/Pkcs12File.h"

// "<prefix> 0007": names of one width sort in their numbering order.
std::string IdentityLabel(const std::string& prefix, int index);

// A self-signed certificate whose subject's common name is label; serial tells it from
// the others. DER.
Bytes IdentityCertificate(const std::string& label, int serial);

// The certificate's attributes as the client's import takes them; throws if it cannot.
ParsedCertificate ParseIdentity(const Bytes& der);

// The shared key's halves, as read from a PKCS#12 file.
KeyMaterial SharedKeyMaterial();

// A certificate over a P-256 key of its own, and that key's halves, as a PKCS#12 file
// gives them to the client's import.
struct OwnIdentity {
    Bytes der;
    KeyMaterial key;
};
OwnIdentity MakeOwnIdentity(const std::string& label, int serial);

// The label of the identity at index (from 0) on every benchmark token.
std::string BenchIdentityLabel(int index);
// Stores that identity, with a key of its own, in a read/write session logged in as the
// user; throws std::runtime_error.
void StoreBenchIdentity(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, int index);
