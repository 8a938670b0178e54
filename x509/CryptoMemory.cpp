// SPDX-License-Identifier: Apache-2.0
// OpenSSL memory functions that wipe every block before it goes back to the heap.
#include "x509/CryptoMemory.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>

namespace {

void* Allocate(std::size_t size, const char*, int) { return std::malloc(size); }

void Release(void* block, const char*, int) {
    if (block == nullptr) return;
    OPENSSL_cleanse(block, malloc_usable_size(block));
    std::free(block);
}

// Never grows a block in place or lets the heap move it: the old block is wiped by
// Release once its bytes are copied.
void* Reallocate(void* block, std::size_t size, const char* file, int line) {
    if (block == nullptr) return Allocate(size, file, line);
    if (size == 0) {
        Release(block, file, line);
        return nullptr;
    }
    void* moved = std::malloc(size);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, std::min(size, malloc_usable_size(block)));
    Release(block, file, line);
    return moved;
}

}  // namespace

bool WipeOpenSslFrees() { return CRYPTO_set_mem_functions(Allocate, Reallocate, Release) == 1; }

#else

bool WipeOpenSslFrees() { return false; }

#endif
