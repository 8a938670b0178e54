// SPDX-License-Identifier: Apache-2.0
// Which slot is "the token": the first slot, in the module's slot list, that holds a
// token with CKF_TOKEN_INITIALIZED, and failing that the first slot that holds any
// token, so a blank (factory-fresh) token shows as present and can be formatted.
#pragma once

#include <p11-kit/pkcs11.h>

#include "token/pkcs11/Pkcs11Call.h"

struct TokenSlot {
    CK_SLOT_ID id = 0;
    int position = 0;  // place in the slot list: a small number a person can read
    CK_TOKEN_INFO info{};

    [[nodiscard]] bool Initialised() const { return (info.flags & CKF_TOKEN_INITIALIZED) != 0; }
};

// Finds the token; CKR_TOKEN_NOT_PRESENT when no slot holds one.
[[nodiscard]] Pkcs11Status FindTokenSlot(CK_FUNCTION_LIST_PTR functions, TokenSlot& out);
