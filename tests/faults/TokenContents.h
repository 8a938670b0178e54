// SPDX-License-Identifier: Apache-2.0
// What a token holds, read straight through the module's own function list (not through
// the token library under test, and with no fault in the way): the token's label, every
// token object (class, label, id, and the value of certificates and data objects, the
// library's own label object being one of those), and which of some user PINs the token
// takes, tried with C_Login on a fresh session. The fault sweep compares these before
// and after an operation.
#pragma once

#include <p11-kit/pkcs11.h>

#include <compare>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct TokenObject {
    CK_OBJECT_CLASS objectClass = CKO_DATA;
    std::string label;
    std::vector<std::uint8_t> id;
    std::vector<std::uint8_t> value;  // certificates and data objects only

    auto operator<=>(const TokenObject&) const = default;
};

struct TokenContents {
    std::string tokenLabel;            // CK_TOKEN_INFO's, trailing spaces removed
    std::vector<TokenObject> objects;  // sorted; private objects only when a PIN worked
    int pin = -1;                      // index of the PIN the token takes; -1: none of them

    bool operator==(const TokenContents&) const = default;
};

// Loads the module afresh (C_Initialize re-reads the token files) and reads the first
// slot with an initialised token, logged in with the first of `pins` that it takes.
// Throws std::runtime_error when the token cannot be read.
TokenContents ReadTokenContents(const std::string& modulePath, const std::vector<std::string>& pins);

// One line per object, for failure messages (values shown by size only).
std::string Describe(const TokenContents& contents);
inline void PrintTo(const TokenContents& contents, std::ostream* out) { *out << Describe(contents); }
