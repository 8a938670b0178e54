// SPDX-License-Identifier: Apache-2.0
// Symbolic names of PKCS#11 return values (CKR_*), for diagnostics only.
#pragma once

#include <p11-kit/pkcs11.h>

#include <string>

// "CKR_PIN_INCORRECT"; an unknown value as "CKR_0x..." in hexadecimal.
std::string Pkcs11ReturnName(CK_RV rv);
