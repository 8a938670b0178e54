// Walking the safe contents of a PKCS#12 file without a MAC: key bags, shrouded key bags,
// certificate bags and nested safe contents.
#include "token/x509/Pkcs12Unpack.h"

#include <openssl/pkcs7.h>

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

UnpackResult UnpackPkcs12WithoutMac(PKCS12* p12, const char* password, Pkcs12Objects& out) {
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
