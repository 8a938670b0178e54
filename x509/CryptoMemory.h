// SPDX-License-Identifier: Apache-2.0
// OpenSSL's own heap blocks: some are freed without being cleansed while they still hold
// a secret (the PKCS#12 key derivation frees its buffer of the password that way). With
// WipeOpenSslFrees installed, every block OpenSSL (and so SoftHSM2, which shares the
// process's libcrypto) frees is wiped first.
#pragma once

// Installs OpenSSL's memory functions. Call it first thing in main: OpenSSL takes them
// only before its first allocation. False when it was too late, or on a C library
// without malloc_usable_size.
bool WipeOpenSslFrees();
