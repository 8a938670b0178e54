// Walking the safe contents of a PKCS#12 file: key bags, shrouded key bags, certificate
// bags and nested safe contents; and reading the iteration counts of its key derivations
// before any of them runs.
#include "token/x509/Pkcs12Unpack.h"

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

namespace {

constexpr int kMaxNesting = 4;

struct SafeBagStackDeleter {
    void operator()(STACK_OF(PKCS12_SAFEBAG) * bags) const noexcept {
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
};
struct Pkcs7StackDeleter {
    void operator()(STACK_OF(PKCS7) * safes) const noexcept { sk_PKCS7_pop_free(safes, PKCS7_free); }
};
using SafeBagStackPtr = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), SafeBagStackDeleter>;
using Pkcs7StackPtr = std::unique_ptr<STACK_OF(PKCS7), Pkcs7StackDeleter>;
using Pkcs8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, OpenSslDeleter<PKCS8_PRIV_KEY_INFO_free>>;
using PbeParamPtr = std::unique_ptr<PBEPARAM, OpenSslDeleter<PBEPARAM_free>>;
using Pbe2ParamPtr = std::unique_ptr<PBE2PARAM, OpenSslDeleter<PBE2PARAM_free>>;
using Pbkdf2ParamPtr = std::unique_ptr<PBKDF2PARAM, OpenSslDeleter<PBKDF2PARAM_free>>;

// ---- Iteration counts --------------------------------------------------------------------

bool CountWithinLimit(const ASN1_INTEGER* count) {
    if (count == nullptr) return true;  // absent: one round
    // A count past int64_t is past the bound too (OpenSSL would read it as -1, or cut a
    // count past an int down to an int).
    std::int64_t rounds = 0;
    return ASN1_INTEGER_get_int64(&rounds, count) == 1 && rounds <= kMaxKeyDerivationRounds;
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

// An encryption's key derivation: PBES2 counts its rounds in the PBKDF2 parameters; the
// PKCS#12 and PKCS#5 v1.5 PBEs (pbeWithSHA1And3-KeyTripleDES-CBC, ...) in a salt and count.
// scrypt under PBES2 has no round count; its cost is in parameters not checked here.
bool AlgorithmWithinLimit(const X509_ALGOR* algorithm) {
    if (algorithm == nullptr) return true;
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
    if (OBJ_obj2nid(oid) == NID_pbes2) {
        const auto pbes2 = Parameters<Pbe2ParamPtr>(algorithm, ASN1_ITEM_rptr(PBE2PARAM));
        if (!pbes2 || pbes2->keyfunc == nullptr) return true;
        const ASN1_OBJECT* function = nullptr;
        X509_ALGOR_get0(&function, nullptr, nullptr, pbes2->keyfunc);
        if (OBJ_obj2nid(function) != NID_id_pbkdf2) return true;
        const auto pbkdf2 = Parameters<Pbkdf2ParamPtr>(pbes2->keyfunc, ASN1_ITEM_rptr(PBKDF2PARAM));
        return !pbkdf2 || CountWithinLimit(pbkdf2->iter);
    }
    const auto pbe = Parameters<PbeParamPtr>(algorithm, ASN1_ITEM_rptr(PBEPARAM));
    return !pbe || CountWithinLimit(pbe->iter);
}

bool ShroudedKeyWithinLimit(const PKCS12_SAFEBAG* bag) {
    const X509_SIG* shrouded = PKCS12_SAFEBAG_get0_pkcs8(bag);
    if (shrouded == nullptr) return true;
    const X509_ALGOR* algorithm = nullptr;
    X509_SIG_get0(shrouded, &algorithm, nullptr);
    return AlgorithmWithinLimit(algorithm);
}

bool EncryptedSafeWithinLimit(const PKCS7* safe) {
    const PKCS7_ENCRYPT* encrypted = safe->d.encrypted;
    return encrypted == nullptr || encrypted->enc_data == nullptr ||
           AlgorithmWithinLimit(encrypted->enc_data->algorithm);
}

bool BagsWithinLimit(const STACK_OF(PKCS12_SAFEBAG) * bags, int depth) {
    if (depth > kMaxNesting) return true;  // refused as malformed when read, before decrypting
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        const int type = PKCS12_SAFEBAG_get_nid(bag);
        if (type == NID_pkcs8ShroudedKeyBag && !ShroudedKeyWithinLimit(bag)) return false;
        if (type == NID_safeContentsBag && !BagsWithinLimit(PKCS12_SAFEBAG_get0_safes(bag), depth + 1)) return false;
    }
    return true;
}

// ---- Reading the bags ------------------------------------------------------------------------

UnpackResult ReadKey(const PKCS8_PRIV_KEY_INFO* info, Pkcs12Objects& out) {
    if (out.key) return UnpackResult::Ok;  // the first key is the one imported
    EvpPkeyPtr key(EVP_PKCS82PKEY(info));
    if (!key) return UnpackResult::Malformed;
    out.key = std::move(key);
    return UnpackResult::Ok;
}

UnpackResult ReadBags(const STACK_OF(PKCS12_SAFEBAG) * bags, const char* password, int depth, Pkcs12Objects& out) {
    if (depth > kMaxNesting) return UnpackResult::Malformed;
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        UnpackResult result = UnpackResult::Ok;
        switch (PKCS12_SAFEBAG_get_nid(bag)) {
            case NID_keyBag:
                result = ReadKey(PKCS12_SAFEBAG_get0_p8inf(bag), out);
                break;
            case NID_pkcs8ShroudedKeyBag: {
                if (out.key) break;
                if (!ShroudedKeyWithinLimit(bag)) return UnpackResult::TooCostly;
                const Pkcs8Ptr info(PKCS12_decrypt_skey(bag, password, -1));
                result = info ? ReadKey(info.get(), out) : UnpackResult::DecryptionFailed;
                if (result == UnpackResult::Malformed) result = UnpackResult::DecryptionFailed;
                break;
            }
            case NID_certBag: {
                if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) break;
                X509Ptr certificate(PKCS12_SAFEBAG_get1_cert(bag));
                if (!certificate) return UnpackResult::Malformed;
                out.others.push_back(std::move(certificate));
                break;
            }
            case NID_safeContentsBag:
                result = ReadBags(PKCS12_SAFEBAG_get0_safes(bag), password, depth + 1, out);
                break;
            default:
                break;  // CRLs, secrets: nothing a token import uses
        }
        if (result != UnpackResult::Ok) return result;
    }
    return UnpackResult::Ok;
}

}  // namespace

bool IterationCountsWithinLimit(const PKCS12* p12) {
    if (PKCS12_mac_present(p12) == 1) {
        const ASN1_INTEGER* count = nullptr;
        PKCS12_get0_mac(nullptr, nullptr, nullptr, &count, p12);
        if (!CountWithinLimit(count)) return false;
    }
    const Pkcs7StackPtr safes(PKCS12_unpack_authsafes(p12));
    if (!safes) return true;  // nothing in it decrypts: refused as damaged when read
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes.get(), i);
        const int type = OBJ_obj2nid(safe->type);
        if (type == NID_pkcs7_encrypted && !EncryptedSafeWithinLimit(safe)) return false;
        if (type != NID_pkcs7_data) continue;
        const SafeBagStackPtr bags(PKCS12_unpack_p7data(safe));
        if (bags && !BagsWithinLimit(bags.get(), 0)) return false;
    }
    return true;
}

UnpackResult UnpackPkcs12(PKCS12* p12, const char* password, Pkcs12Objects& out) {
    const Pkcs7StackPtr safes(PKCS12_unpack_authsafes(p12));
    if (!safes) return UnpackResult::Malformed;
    Pkcs12Objects objects;
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes.get(), i);
        const int type = OBJ_obj2nid(safe->type);
        SafeBagStackPtr bags;
        if (type == NID_pkcs7_data) {
            bags.reset(PKCS12_unpack_p7data(safe));
            if (!bags) return UnpackResult::Malformed;
        } else if (type == NID_pkcs7_encrypted) {
            if (!EncryptedSafeWithinLimit(safe)) return UnpackResult::TooCostly;
            bags.reset(PKCS12_unpack_p7encdata(safe, password, -1));
            if (!bags) return UnpackResult::DecryptionFailed;
        } else {
            continue;  // public-key enveloped contents: not produced by the software people use
        }
        const UnpackResult result = ReadBags(bags.get(), password, 0, objects);
        if (result != UnpackResult::Ok) return result;
    }
    PickKeyCertificate(objects);
    out = std::move(objects);
    return UnpackResult::Ok;
}

void PickKeyCertificate(Pkcs12Objects& out) {
    if (!out.key || out.certificate) return;
    for (auto it = out.others.begin(); it != out.others.end(); ++it) {
        if (X509_check_private_key(it->get(), out.key.get()) == 1) {
            out.certificate = std::move(*it);
            out.others.erase(it);
            return;
        }
    }
}
