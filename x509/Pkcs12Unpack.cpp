// SPDX-License-Identifier: Apache-2.0
// Walking the safe contents of a PKCS#12 file: key bags, shrouded key bags, certificate
// bags and nested safe contents; and adding up the cost of its key derivations before any
// of them runs.
#include "x509/Pkcs12Unpack.h"

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

namespace {

// Depth 0 is a top-level bag list. Up to four nested safe-contents levels are read; deeper ones
// are Malformed when read and cost nothing when estimated.
constexpr int kMaxNesting = 4;

// ---- Derivation costs ------------------------------------------------------------------

std::int64_t Sum(std::int64_t a, std::int64_t b) { return a > kUnboundedCost - b ? kUnboundedCost : a + b; }

// Takes the cost from the encryption algorithm of a shrouded key without decrypting it. A bag with
// no encrypted key costs 0.
std::int64_t ShroudedKeyCost(const PKCS12_SAFEBAG* bag) {
    const X509_SIG* shrouded = PKCS12_SAFEBAG_get0_pkcs8(bag);
    if (shrouded == nullptr) return 0;
    const X509_ALGOR* algorithm = nullptr;
    X509_SIG_get0(shrouded, &algorithm, nullptr);
    return EncryptionCost(algorithm);
}

// Reads d.encrypted without checking the content type, so callers must first see
// NID_pkcs7_encrypted. Missing parts cost 0.
std::int64_t EncryptedSafeCost(const PKCS7* safe) {
    const PKCS7_ENCRYPT* encrypted = safe->d.encrypted;
    if (encrypted == nullptr || encrypted->enc_data == nullptr) return 0;
    return EncryptionCost(encrypted->enc_data->algorithm);
}

// Only shrouded key bags cost anything. Nested safe contents are summed recursively, and Sum
// saturates at kUnboundedCost so totals never overflow.
std::int64_t BagsCost(const STACK_OF(PKCS12_SAFEBAG) * bags, int depth) {
    if (depth > kMaxNesting) return 0;  // refused as malformed when read, before decrypting
    std::int64_t total = 0;
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        const int type = PKCS12_SAFEBAG_get_nid(bag);
        if (type == NID_pkcs8ShroudedKeyBag) total = Sum(total, ShroudedKeyCost(bag));
        if (type == NID_safeContentsBag) total = Sum(total, BagsCost(PKCS12_SAFEBAG_get0_safes(bag), depth + 1));
    }
    return total;
}

// ---- Reading the bags ------------------------------------------------------------------------

UnpackResult ReadKey(const PKCS8_PRIV_KEY_INFO* info, Pkcs12Objects& out) {
    // Later key bags are accepted and ignored.
    if (out.key) return UnpackResult::Ok;  // the first key is the one imported
    EvpPkeyPtr key(EVP_PKCS82PKEY(info));
    if (!key) return UnpackResult::Malformed;
    out.key = std::move(key);
    return UnpackResult::Ok;
}

UnpackResult ReadBags(const STACK_OF(PKCS12_SAFEBAG) * bags, const char* password, int depth, DerivationBudget& budget,
                      Pkcs12Objects& out) {
    if (depth > kMaxNesting) return UnpackResult::Malformed;
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        UnpackResult result = UnpackResult::Ok;
        switch (PKCS12_SAFEBAG_get_nid(bag)) {
            case NID_keyBag:
                result = ReadKey(PKCS12_SAFEBAG_get0_p8inf(bag), out);
                break;
            case NID_pkcs8ShroudedKeyBag: {
                // Once a key is held, further shrouded keys are skipped without spending or
                // decrypting.
                if (out.key) break;
                // The cost is spent before decrypting, so a key past the remaining budget is never
                // derived.
                if (!budget.Spend(ShroudedKeyCost(bag))) return UnpackResult::TooCostly;
                const Pkcs8Ptr info(PKCS12_decrypt_skey(bag, password, -1));
                result = info ? ReadKey(info.get(), out) : UnpackResult::DecryptionFailed;
                // A key that decrypts but does not convert is reported as a decryption failure.
                // Without a MAC this becomes WrongPassword; with a MAC it still ends as Damaged.
                if (result == UnpackResult::Malformed) result = UnpackResult::DecryptionFailed;
                break;
            }
            case NID_certBag: {
                // Only X.509 certificate bags are kept. Other certificate types are skipped.
                if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) break;
                X509Ptr certificate(PKCS12_SAFEBAG_get1_cert(bag));
                if (!certificate) return UnpackResult::Malformed;
                // Every certificate goes to others. PickKeyCertificate later moves out the one
                // that matches the key.
                out.others.push_back(std::move(certificate));
                break;
            }
            case NID_safeContentsBag:
                // Nested contents share the same budget and output, and go one level deeper.
                result = ReadBags(PKCS12_SAFEBAG_get0_safes(bag), password, depth + 1, budget, out);
                break;
            default:
                break;  // CRLs, secrets: nothing a token import uses
        }
        if (result != UnpackResult::Ok) return result;
    }
    return UnpackResult::Ok;
}

}  // namespace

// Computed from what is readable without the password. Bag lists inside encrypted safes cannot be
// seen here, so only their outer encryption is counted.
std::int64_t VisibleDerivationCost(const PKCS12* p12) {
    std::int64_t total = 0;
    if (PKCS12_mac_present(p12) == 1) {
        const ASN1_INTEGER* count = nullptr;
        PKCS12_get0_mac(nullptr, nullptr, nullptr, &count, p12);
        total = MacCost(count);
    }
    const Pkcs7StackPtr safes(PKCS12_unpack_authsafes(p12));
    if (!safes) return total;  // nothing in it decrypts: refused as damaged when read
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes.get(), i);
        const int type = OBJ_obj2nid(safe->type);
        if (type == NID_pkcs7_encrypted) total = Sum(total, EncryptedSafeCost(safe));
        // Content types other than plain data and encrypted data add nothing.
        if (type != NID_pkcs7_data) continue;
        const SafeBagStackPtr bags(PKCS12_unpack_p7data(safe));
        if (bags) total = Sum(total, BagsCost(bags.get(), 0));
    }
    return total;
}

// Collects into a local Pkcs12Objects shared by all safes, so the first key in file order wins.
// Out is assigned only when every safe reads without error.
UnpackResult UnpackPkcs12(PKCS12* p12, const char* password, DerivationBudget& budget, Pkcs12Objects& out) {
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
            // The cost of the encrypted safe is spent before it is decrypted.
            if (!budget.Spend(EncryptedSafeCost(safe))) return UnpackResult::TooCostly;
            bags.reset(PKCS12_unpack_p7encdata(safe, password, -1));
            if (!bags) return UnpackResult::DecryptionFailed;
        } else {
            continue;  // public-key enveloped contents: not produced by the software people use
        }
        const UnpackResult result = ReadBags(bags.get(), password, 0, budget, objects);
        if (result != UnpackResult::Ok) return result;
    }
    PickKeyCertificate(objects);
    out = std::move(objects);
    return UnpackResult::Ok;
}

// Picks the first certificate in file order whose public key matches the key. If none matches, the
// certificate stays empty, and FillContents then reports Damaged.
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
