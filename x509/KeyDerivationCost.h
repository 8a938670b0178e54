// SPDX-License-Identifier: Apache-2.0
// What opening a PKCS#12 file costs in password-based key derivation, read from the
// algorithm parameters before any derivation runs, and the budget a file must stay within.
//
// The unit is about one PBKDF2-HMAC-SHA-256 round (0.2 to 0.5 us on the machines we run
// on): a PBKDF2 round counts once per output block of its PRF, twice with SHA-384/512; a
// round of the PKCS#12 and PKCS#5 v1.5 derivations (key and IV) counts once; scrypt
// counts N*r*p, which measures within a factor of two of the same time per unit.
#pragma once

#include <cstdint>

#include <openssl/x509.h>

// The most derivation work one password may cost over a whole file: about two seconds.
// Files people export ask for a few thousand units (OpenSSL writes 2048 rounds per
// derivation); a million-round PBKDF2 key still opens.
constexpr std::int64_t kKeyDerivationBudget = 4'000'000;

// The largest scrypt working memory (128*r*(N+p) bytes) a file may ask for.
constexpr std::int64_t kMaxScryptMemory = std::int64_t{32} << 20;

// Past every budget: counts that do not fit, or scrypt memory past its bound.
constexpr std::int64_t kUnboundedCost = INT64_MAX;

// The cost of deriving the key of an encryption algorithm (PBES2 with PBKDF2 or scrypt,
// or a PKCS#12 / PKCS#5 v1.5 PBE). Parameters that do not decode cost nothing here: the
// reading refuses them before it derives anything.
std::int64_t EncryptionCost(const X509_ALGOR* algorithm);

// The cost of a PKCS#12 MAC key with this iteration count (absent: one round).
std::int64_t MacCost(const ASN1_INTEGER* iterations);

// Work spent so far on one password. Spend refuses (and spends nothing) when the cost
// would take the total past kKeyDerivationBudget.
class DerivationBudget {
public:
    [[nodiscard]] bool Spend(std::int64_t cost);
    [[nodiscard]] std::int64_t Spent() const { return m_spent; }

private:
    std::int64_t m_spent = 0;
};
