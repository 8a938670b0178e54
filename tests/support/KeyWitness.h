// SPDX-License-Identifier: Apache-2.0
// What the token and end-to-end tests ask of OpenSC and OpenSSL about a key pair: the
// CKA_ID its certificate is stored under, and whether the private key of a CKA_ID still
// signs (pkcs11-tool signs, OpenSSL verifies the signature with the certificate).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/Pkcs11Tool.h"

// The certificate's key id (SHA-1 of the RSA modulus or the EC point) in lower-case hex.
std::string KeyIdHex(const std::vector<std::uint8_t>& certificateDer);

// Signs a short text in `dir` with the private key whose CKA_ID is idHex (RSA:
// SHA256-RSA-PKCS; EC: ECDSA over its SHA-256) and verifies it with the certificate.
::testing::AssertionResult SignsForCertificate(const Pkcs11Tool& tool, const std::string& dir, const std::string& pin,
                                               const std::string& idHex,
                                               const std::vector<std::uint8_t>& certificateDer);
