// SPDX-License-Identifier: Apache-2.0
// What the library answers for a PKCS#11 return value: the documented mapping of CKR_*
// codes onto the token library's results (token/TokenLibrary.h).
//
// General table (every call but the enumerators):
//   CKR_OK                                                      0
//   CKR_PIN_INCORRECT, CKR_PIN_INVALID, CKR_PIN_LOCKED,
//   CKR_PIN_EXPIRED, CKR_USER_PIN_NOT_INITIALIZED               TOK_ERR_PIN_REFUSED  (-11)
//   CKR_PIN_LEN_RANGE                                           TOK_ERR_PIN_LEN      (-8)
//   CKR_TOKEN_NOT_PRESENT, CKR_DEVICE_REMOVED,
//   CKR_TOKEN_NOT_RECOGNIZED, CKR_SLOT_ID_INVALID               TOK_ERR_NO_TOKEN     (-2)
//   CKR_DEVICE_ERROR, CKR_DEVICE_MEMORY, CKR_SESSION_CLOSED,
//   CKR_SESSION_HANDLE_INVALID, CKR_SESSION_COUNT,
//   CKR_SESSION_EXISTS, CKR_OBJECT_HANDLE_INVALID,
//   CKR_CRYPTOKI_NOT_INITIALIZED, CKR_FUNCTION_FAILED            TOK_ERR_SESSION      (-12)
//   CKR_TOKEN_WRITE_PROTECTED, CKR_SESSION_READ_ONLY,
//   CKR_USER_NOT_LOGGED_IN, CKR_ACTION_PROHIBITED,
//   CKR_ATTRIBUTE_TYPE_INVALID, CKR_ATTRIBUTE_VALUE_INVALID,
//   CKR_TEMPLATE_INCONSISTENT, CKR_TEMPLATE_INCOMPLETE,
//   CKR_KEY_SIZE_RANGE, CKR_DOMAIN_PARAMS_INVALID,
//   CKR_CURVE_NOT_SUPPORTED, CKR_FUNCTION_NOT_SUPPORTED         TOK_ERR_UNSUPPORTED  (-7)
//   CKR_ARGUMENTS_BAD                                           TOK_ERR_BAD_ARGUMENT (-3)
//   anything else                                               TOK_ERR_GENERAL      (-1)
// Login and PIN change tell a blocked PIN apart from a wrong one: there CKR_PIN_LOCKED
// and CKR_PIN_EXPIRED give TOK_ERR_PIN_BLOCKED (-9), every other code as above; a PIN
// refused otherwise is told apart further by the token's flags read right after it
// (Pkcs11LibraryPin.cpp): CKF_USER_PIN_LOCKED -9, CKF_USER_PIN_FINAL_TRY -13,
// CKF_USER_PIN_COUNT_LOW -14.
// Enumerators: the six PIN refusals (incorrect, locked, expired, invalid, length,
// user PIN not initialised) give TOK_ERR_PIN_REFUSED, so the caller forgets the PIN;
// every other failure gives TOK_ERR_SESSION; the plain end is TOK_ERR_END.
#pragma once

#include <p11-kit/pkcs11.h>

#include "token/TokenLibrary.h"

[[nodiscard]] int ResultFor(CK_RV rv);
[[nodiscard]] int PinCommandResultFor(CK_RV rv);
[[nodiscard]] int EnumeratorResultFor(CK_RV rv);
// Certificate import: a token that refuses the write (CKR_SESSION_READ_ONLY,
// CKR_USER_NOT_LOGGED_IN, CKR_TOKEN_WRITE_PROTECTED, CKR_FUNCTION_NOT_SUPPORTED) gives
// TOK_ERR_WRITE_REFUSED; every other code as the general table.
[[nodiscard]] int WriteResultFor(CK_RV rv);

// The six codes by which a token refuses a PIN.
[[nodiscard]] bool IsPinRefusal(CK_RV rv);
// The codes by which the token, a session or the device failed: those the general
// table maps to TOK_ERR_NO_TOKEN or TOK_ERR_SESSION, and CKR_GENERAL_ERROR.
[[nodiscard]] bool IsTokenFailure(CK_RV rv);
