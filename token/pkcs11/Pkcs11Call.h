// SPDX-License-Identifier: Apache-2.0
// One call into a PKCS#11 module: the function's name travels with the CK_RV it gave,
// so a failure can be reported as "C_Login: CKR_PIN_INCORRECT" and mapped to a result.
#pragma once

#include <p11-kit/pkcs11.h>

#include <string>

struct Pkcs11Status {
    const char* function = "";
    CK_RV rv = CKR_OK;

    [[nodiscard]] bool ok() const { return rv == CKR_OK; }
    // "C_Login: CKR_PIN_INCORRECT"; never holds an argument of the call.
    [[nodiscard]] std::string Describe() const;
};

// Calls fn(args...) and names the outcome. A module that left the entry empty in its
// function list answers CKR_FUNCTION_NOT_SUPPORTED instead of crashing.
template <typename Function, typename... Args>
[[nodiscard]] Pkcs11Status Pkcs11Call(const char* name, Function fn, Args... args) {
    if (fn == nullptr) return {name, CKR_FUNCTION_NOT_SUPPORTED};
    return {name, fn(args...)};
}

// A status made by the library itself (no module call), e.g. no token in any slot.
[[nodiscard]] inline Pkcs11Status Pkcs11Fail(const char* what, CK_RV rv) { return {what, rv}; }
