// SPDX-License-Identifier: Apache-2.0
// PIN length bounds from the token information.
#include "token/pkcs11/PinPolicy.h"

bool PinLengthAllowed(const CK_TOKEN_INFO& info, std::size_t length) {
    // A token with a protected authentication path passes any length, zero included, before either
    // bound is looked at.
    if ((info.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0) return true;
    // An unavailable minimum counts as 0, and an unavailable or infinite maximum as no bound; with
    // minimum 4 and maximum 8, only lengths 4 to 8 pass.
    const CK_ULONG minimum = info.ulMinPinLen == CK_UNAVAILABLE_INFORMATION ? 0 : info.ulMinPinLen;
    const bool unbounded =
        info.ulMaxPinLen == CK_UNAVAILABLE_INFORMATION || info.ulMaxPinLen == CK_EFFECTIVELY_INFINITE;
    if (length < minimum) return false;
    return unbounded || length <= info.ulMaxPinLen;
}
