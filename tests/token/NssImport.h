// SPDX-License-Identifier: Apache-2.0
// A PKCS#12 file stored on the test's token by NSS itself (pk12util through an NSS
// database that has the token's module added), so a test sees what NSS leaves on a
// token: the certificate and the private key under the file's friendly name, and two
// public keys with an empty label, all under one CKA_ID.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/SoftHsmToken.h"

::testing::AssertionResult ImportWithNss(const SoftHsmToken& token, const std::string& pkcs12Path,
                                         const std::string& password);
