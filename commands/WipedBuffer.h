// SPDX-License-Identifier: Apache-2.0
// A fixed-size text buffer for a secret (a PIN, a password), in secret pages (left out
// of core files), that wipes every byte when it goes out of scope, whichever way the
// procedure that owns it returns.
#pragma once

#include <cstddef>

#include "x509/SecretPages.h"

template <std::size_t Size>
class WipedBuffer {
public:
    WipedBuffer() : m_text(static_cast<char*>(AllocateSecret(Size))) {}
    ~WipedBuffer() { FreeSecret(m_text, Size); }
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;

    char* data() { return m_text; }
    const char* c_str() const { return m_text; }
    static constexpr int size() { return static_cast<int>(Size); }

private:
    char* m_text;  // Size bytes, zeroed
};
