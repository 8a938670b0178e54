// SPDX-License-Identifier: Apache-2.0
// Reading several attributes of one object at once: two calls (their sizes, then their
// values) instead of two for each, since a module such as SoftHSM2 re-reads the object
// at every call.
#pragma once

#include <p11-kit/pkcs11.h>

#include <vector>

#include "token/pkcs11/Pkcs11Call.h"
#include "token/pkcs11/Pkcs11Session.h"
#include "x509/CertificateFile.h"

// values[i] receives the attribute types[i]; one the object lacks or keeps secret reads
// as empty. A module answers such a request with CKR_ATTRIBUTE_TYPE_INVALID or
// CKR_ATTRIBUTE_SENSITIVE and still reports every other attribute, as PKCS#11 asks.
[[nodiscard]] Pkcs11Status ReadOptionalAttributes(Pkcs11Session& session, CK_OBJECT_HANDLE object,
                                                  const std::vector<CK_ATTRIBUTE_TYPE>& types,
                                                  std::vector<Bytes>& values);
