// SPDX-License-Identifier: Apache-2.0
// Wiping that the compiler may not remove.
#include "x509/SecureBytes.h"

#include <openssl/crypto.h>

void SecureWipe(void* data, std::size_t length) {
    if (data != nullptr && length > 0) OPENSSL_cleanse(data, length);
}
