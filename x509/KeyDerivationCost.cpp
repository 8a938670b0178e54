// SPDX-License-Identifier: Apache-2.0
// Reading the cost of a file's key derivations from their parameters (see the header for
// the unit), without running any of them.
#include "x509/KeyDerivationCost.h"

#include <memory>

#include <openssl/evp.h>
#include <openssl/objects.h>

#include "x509/OpenSslHandles.h"

namespace {

// a * b, or kUnboundedCost when it does not fit.
std::int64_t Times(std::int64_t a, std::int64_t b) {
    if (a == 0 || b == 0) return 0;
    if (a >= kUnboundedCost / b) return kUnboundedCost;
    return a * b;
}

// An INTEGER parameter; absent reads as `absent`, a value past int64_t as unbounded, a
// value below one as one (such a count derives nothing more than one round would).
std::int64_t Count(const ASN1_INTEGER* value, std::int64_t absent) {
    if (value == nullptr) return absent;
    std::int64_t count = 0;
    if (ASN1_INTEGER_get_int64(&count, value) != 1) return kUnboundedCost;
    return count < 1 ? 1 : count;
}

// The SEQUENCE parameter of an algorithm, decoded as OpenSSL decodes it before deriving
// a key; null when it does not decode (then OpenSSL derives nothing either).
template <typename Owner>
Owner Parameters(const X509_ALGOR* algorithm, const ASN1_ITEM* item) {
    int type = V_ASN1_UNDEF;
    const void* value = nullptr;
    X509_ALGOR_get0(nullptr, &type, &value, algorithm);
    if (type != V_ASN1_SEQUENCE || value == nullptr) return nullptr;
    return Owner(static_cast<typename Owner::pointer>(ASN1_item_unpack(static_cast<const ASN1_STRING*>(value), item)));
}

int AlgorithmNid(const X509_ALGOR* algorithm) {
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
    return OBJ_obj2nid(oid);
}

// PBKDF2 runs its rounds once per output block of the PRF; SHA-384 and SHA-512 rounds
// take about twice as long as SHA-1 and SHA-256 ones.
std::int64_t Pbkdf2Cost(const PBKDF2PARAM& pbkdf2, const X509_ALGOR* encryption) {
    const int prf = pbkdf2.prf == nullptr ? NID_hmacWithSHA1 : AlgorithmNid(pbkdf2.prf);
    const bool wide = prf == NID_hmacWithSHA384 || prf == NID_hmacWithSHA512;
    const std::int64_t blockBytes = wide ? 64 : prf == NID_hmacWithSHA1 ? 20 : 32;
    const EVP_CIPHER* cipher = encryption == nullptr ? nullptr : EVP_get_cipherbynid(AlgorithmNid(encryption));
    // OpenSSL derives the cipher's key length and refuses a keyLength field that differs.
    std::int64_t keyBytes = cipher != nullptr ? EVP_CIPHER_get_key_length(cipher) : Count(pbkdf2.keylength, 32);
    if (keyBytes > 1024) return kUnboundedCost;
    const std::int64_t blocks = (keyBytes + blockBytes - 1) / blockBytes;
    return Times(Times(Count(pbkdf2.iter, 1), blocks < 1 ? 1 : blocks), wide ? 2 : 1);
}

std::int64_t ScryptCost(const SCRYPT_PARAMS& scrypt) {
    const std::int64_t n = Count(scrypt.costParameter, 1);
    const std::int64_t r = Count(scrypt.blockSize, 1);
    const std::int64_t p = Count(scrypt.parallelizationParameter, 1);
    const std::int64_t memory = Times(Times(128, r), n >= kUnboundedCost - p ? kUnboundedCost : n + p);
    if (memory > kMaxScryptMemory) return kUnboundedCost;
    return Times(Times(n, r), p);
}

std::int64_t Pbes2Cost(const X509_ALGOR* algorithm) {
    const auto pbes2 = Parameters<Pbe2ParamPtr>(algorithm, ASN1_ITEM_rptr(PBE2PARAM));
    if (!pbes2 || pbes2->keyfunc == nullptr) return 0;
    switch (AlgorithmNid(pbes2->keyfunc)) {
        case NID_id_pbkdf2: {
            const auto pbkdf2 = Parameters<Pbkdf2ParamPtr>(pbes2->keyfunc, ASN1_ITEM_rptr(PBKDF2PARAM));
            return pbkdf2 ? Pbkdf2Cost(*pbkdf2, pbes2->encryption) : 0;
        }
        case NID_id_scrypt: {
            const auto scrypt = Parameters<ScryptParamsPtr>(pbes2->keyfunc, ASN1_ITEM_rptr(SCRYPT_PARAMS));
            return scrypt ? ScryptCost(*scrypt) : 0;
        }
        default:
            return 0;  // no key derivation OpenSSL runs
    }
}

}  // namespace

std::int64_t EncryptionCost(const X509_ALGOR* algorithm) {
    if (algorithm == nullptr) return 0;
    if (AlgorithmNid(algorithm) == NID_pbes2) return Pbes2Cost(algorithm);
    // The PKCS#12 and PKCS#5 v1.5 PBEs (pbeWithSHA1And3-KeyTripleDES-CBC, ...): a salt and
    // a count, key and IV derived with it.
    const auto pbe = Parameters<PbeParamPtr>(algorithm, ASN1_ITEM_rptr(PBEPARAM));
    return pbe ? Count(pbe->iter, 1) : 0;
}

std::int64_t MacCost(const ASN1_INTEGER* iterations) { return Count(iterations, 1); }

bool DerivationBudget::Spend(std::int64_t cost) {
    if (cost > kKeyDerivationBudget - m_spent) return false;
    m_spent += cost;
    return true;
}
