// SPDX-License-Identifier: Apache-2.0
// Whether a PIN's length is one the token takes (CK_TOKEN_INFO's ulMinPinLen and
// ulMaxPinLen), checked before the PIN is sent: a real token counts every refused
// attempt against the PIN, and formatting must not wipe a token whose new PIN it then
// cannot set.
#pragma once

#include <p11-kit/pkcs11.h>

#include <cstddef>

// A token that reads the PIN on its own keypad (CKF_PROTECTED_AUTHENTICATION_PATH) or
// leaves a bound unavailable is not second-guessed on that bound.
[[nodiscard]] bool PinLengthAllowed(const CK_TOKEN_INFO& info, std::size_t length);
