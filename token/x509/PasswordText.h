// SPDX-License-Identifier: Apache-2.0
// Password text for PKCS#12: OpenSSL derives keys from UTF-8, while the client's own
// texts are Windows-1252. The converted copy lives in a wiping buffer.
#pragma once

#include "token/SecureBytes.h"

// True when the text holds a byte outside ASCII (the two encodings then differ).
bool HasNonAscii(const char* text);

// The Windows-1252 text as UTF-8, NUL-terminated, in a buffer that is wiped when freed.
SecureBytes Windows1252ToUtf8(const char* text);
