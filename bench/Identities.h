// SPDX-License-Identifier: Apache-2.0
// The identities the benchmarks put on tokens and import: certificates made at run time
// with the tests' PKI helpers, all over one EC P-256 key (making keys is the slow part),
// and that key as the client's import would read it from a PKCS#12 file.
#pragma once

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
