// SPDX-License-Identifier: Apache-2.0
// Opening PKCS#12 files: password check, key and certificate extraction into the parts a
// token stores (RSA, or EC on P-256/P-384), and the mapping of OpenSSL's failures.
#include "x509/Pkcs12File.h"

#include <climits>
#include <cstdlib>
#include <mutex>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/provider.h>

#include "x509/KeyId.h"
#include "x509/OpenSslHandles.h"
#include "x509/Pkcs12Unpack.h"
#include "x509/Windows1252.h"

namespace {

// A supported curve's OpenSSL NID and its field size in bytes. The size fixes the point length and
// the padding of the private value.
struct CurveInfo {
    int nid;
    std::size_t fieldBytes;
};

// The only curves a key may use: P-256 with 32-byte fields and P-384 with 48-byte fields. An EC
// key on any other curve is Unsupported.
constexpr CurveInfo kCurves[] = {{NID_X9_62_prime256v1, 32}, {NID_secp384r1, 48}};

// Tells an OpenSSL error that names a missing algorithm, cipher, digest, PRF or mode apart from
// other failures. Generic unsupported and fetch-failed reasons count from any library; the rest
// count only from EVP or PKCS12.
bool IsUnsupportedReason(int library, int reason) {
    if (reason == ERR_R_UNSUPPORTED || reason == ERR_R_FETCH_FAILED) return true;
    if (library == ERR_LIB_EVP) {
        return reason == EVP_R_UNSUPPORTED_ALGORITHM || reason == EVP_R_UNSUPPORTED_CIPHER ||
               reason == EVP_R_UNKNOWN_CIPHER || reason == EVP_R_UNKNOWN_DIGEST ||
               reason == EVP_R_UNKNOWN_PBE_ALGORITHM || reason == EVP_R_UNSUPPORTED_PRF ||
               reason == EVP_R_UNSUPPORTED_KEY_DERIVATION_FUNCTION ||
               reason == EVP_R_UNSUPPORTED_PRIVATE_KEY_ALGORITHM || reason == EVP_R_UNSUPPORTED_KEYLENGTH;
    }
    if (library == ERR_LIB_PKCS12)
        return reason == PKCS12_R_UNKNOWN_DIGEST_ALGORITHM || reason == PKCS12_R_UNSUPPORTED_PKCS12_MODE;
    return false;
}

// Drains the whole error queue even after a match, so the queue is empty on return. Returns
// whether any entry was an unsupported reason.
bool UnsupportedInQueue() {
    bool unsupported = false;
    for (unsigned long code = ERR_get_error(); code != 0; code = ERR_get_error())
        unsupported = unsupported || IsUnsupportedReason(ERR_GET_LIB(code), ERR_GET_REASON(code));
    return unsupported;
}

// Ownership of the fetched number passes to out. On failure out is left as it was.
bool GetNumber(const EVP_PKEY* key, const char* name, BignumPtr& out) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return false;
    out.reset(raw);
    return true;
}

// The same minimal big-endian form as in KeyId, written into a plain or wiping buffer. A zero
// value is refused, and the temporary BIGNUM is cleared when freed.
template <typename Buffer>
bool NumberBytes(const EVP_PKEY* key, const char* name, Buffer& out) {
    BignumPtr number;
    if (!GetNumber(key, name, number)) return false;
    Buffer bytes(static_cast<std::size_t>(BN_num_bytes(number.get())));
    if (bytes.empty()) return false;
    BN_bn2bin(number.get(), bytes.data());
    out = std::move(bytes);
    return true;
}

// Fills out step by step, and the && chain stops at the first missing part. The caller passes a
// scratch KeyMaterial, so a partly filled one is never kept.
FileError ExtractRsa(const EVP_PKEY* key, KeyMaterial& out) {
    BignumPtr third;
    // A third prime factor means a multi-prime key, which is refused before any part is copied.
    if (GetNumber(key, OSSL_PKEY_PARAM_RSA_FACTOR3, third)) return FileError::Unsupported;  // multi-prime
    out.type = KeyMaterial::Type::Rsa;
    const bool complete = NumberBytes(key, OSSL_PKEY_PARAM_RSA_N, out.modulus) &&
                          NumberBytes(key, OSSL_PKEY_PARAM_RSA_E, out.publicExponent) &&
                          NumberBytes(key, OSSL_PKEY_PARAM_RSA_D, out.privateExponent) &&
                          NumberBytes(key, OSSL_PKEY_PARAM_RSA_FACTOR1, out.prime1) &&
                          NumberBytes(key, OSSL_PKEY_PARAM_RSA_FACTOR2, out.prime2) &&
                          NumberBytes(key, OSSL_PKEY_PARAM_RSA_EXPONENT1, out.exponent1) &&
                          NumberBytes(key, OSSL_PKEY_PARAM_RSA_EXPONENT2, out.exponent2) &&
                          NumberBytes(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, out.coefficient);
    // A key without its CRT parts cannot be stored the way tokens expect it.
    return complete ? FileError::None : FileError::Unsupported;
}

// Reads the group name and resolves it first as an OpenSSL short name such as prime256v1, then as
// a NIST name such as P-256. Only names in kCurves are returned.
const CurveInfo* SupportedCurve(const EVP_PKEY* key) {
    char name[80] = {};
    std::size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &length) != 1)
        return nullptr;
    int nid = OBJ_sn2nid(name);
    if (nid == NID_undef) nid = EC_curve_nist2nid(name);
    for (const CurveInfo& curve : kCurves) {
        if (curve.nid == nid) return &curve;
    }
    return nullptr;
}

// Wraps content in a DER OCTET STRING. A 65-byte point gives 04 41 and then the point, 67 bytes.
// Any failure returns empty, and ExtractEc checks for that.
Bytes OctetStringDer(const Bytes& content) {
    OctetStringPtr octets(ASN1_OCTET_STRING_new());
    // ASN1_OCTET_STRING_set takes an int length, so larger content is refused.
    if (!octets || content.size() > static_cast<std::size_t>(INT_MAX)) return {};
    if (ASN1_OCTET_STRING_set(octets.get(), content.data(), static_cast<int>(content.size())) != 1) return {};
    const int length = i2d_ASN1_OCTET_STRING(octets.get(), nullptr);
    if (length <= 0) return {};
    Bytes der(static_cast<std::size_t>(length));
    unsigned char* cursor = der.data();
    if (i2d_ASN1_OCTET_STRING(octets.get(), &cursor) != length) return {};
    return der;
}

// DER of the curve's OBJECT IDENTIFIER. The first i2d call measures the length and the second
// writes the bytes. Any failure yields empty.
Bytes CurveOidDer(int nid) {
    const ASN1_OBJECT* oid = OBJ_nid2obj(nid);
    const int length = i2d_ASN1_OBJECT(oid, nullptr);
    if (length <= 0) return {};
    Bytes der(static_cast<std::size_t>(length));
    unsigned char* cursor = der.data();
    if (i2d_ASN1_OBJECT(oid, &cursor) != length) return {};
    return der;
}

// An EC key on an unlisted curve is Unsupported. A supported curve whose point or secret is
// inconsistent is Damaged.
FileError ExtractEc(const EVP_PKEY* key, KeyMaterial& out) {
    const CurveInfo* curve = SupportedCurve(key);
    if (curve == nullptr) return FileError::Unsupported;
    out.type = KeyMaterial::Type::Ec;
    out.ecParams = CurveOidDer(curve->nid);
    Bytes point;
    // The point must be exactly 1 + 2n bytes for the curve: 65 for P-256 and 97 for P-384.
    if (!EcUncompressedPoint(key, point) || point.size() != 1 + 2 * curve->fieldBytes) return FileError::Damaged;
    out.ecPoint = OctetStringDer(point);
    BignumPtr secret;
    if (!GetNumber(key, OSSL_PKEY_PARAM_PRIV_KEY, secret)) return FileError::Damaged;
    // A secret longer than the field is refused. A shorter one is left-padded with zeros to the
    // field size below.
    if (static_cast<std::size_t>(BN_num_bytes(secret.get())) > curve->fieldBytes) return FileError::Damaged;
    SecureBytes value(curve->fieldBytes);
    if (BN_bn2binpad(secret.get(), value.data(), static_cast<int>(value.size())) != static_cast<int>(value.size()))
        return FileError::Damaged;
    out.ecPrivateValue = std::move(value);
    // The two DER encodings were built without checks, and their emptiness is checked here.
    if (out.ecParams.empty() || out.ecPoint.empty()) return FileError::Damaged;
    return FileError::None;
}

// Works on a local KeyMaterial, so out changes only when the whole key is extracted. A key that is
// neither RSA nor EC keeps the initial Unsupported result.
FileError ExtractKey(const EVP_PKEY* key, KeyMaterial& out) {
    KeyMaterial material;
    FileError result = FileError::Unsupported;
    if (EVP_PKEY_is_a(key, "RSA")) result = ExtractRsa(key, material);
    if (EVP_PKEY_is_a(key, "EC")) result = ExtractEc(key, material);
    if (result != FileError::None) return result;
    material.bits = EVP_PKEY_get_bits(key);
    material.keyId = KeyIdOf(key);
    // An RSA or EC key that yields no identifier is treated as damaged.
    if (material.keyId.empty()) return FileError::Damaged;
    out = std::move(material);
    return FileError::None;
}

// Re-encodes the certificate to DER and hands it to ParseCertificate. Every failure, including
// ParseCertificate's own codes, becomes Damaged.
FileError ParseCertificateObject(X509* certificate, ParsedCertificate& out) {
    const int length = i2d_X509(certificate, nullptr);
    if (length <= 0) return FileError::Damaged;
    Bytes der(static_cast<std::size_t>(length));
    unsigned char* cursor = der.data();
    if (i2d_X509(certificate, &cursor) != length) return FileError::Damaged;
    return ParseCertificate(der, out) == FileError::None ? FileError::None : FileError::Damaged;
}

// The MAC is checked here and the bags read by our own walker rather than by
// PKCS12_parse, which would decrypt a shrouded key bag inside an encrypted safe without
// letting us see its iteration count first.
FileError ParseWithMac(PKCS12* p12, const char* password, Pkcs12Objects& out) {
    // Clears the queue so that UnsupportedInQueue judges only this attempt's errors.
    ERR_clear_error();
    DerivationBudget budget;
    const ASN1_INTEGER* macRounds = nullptr;
    // With no iteration count in the MAC data, macRounds stays null, and MacCost counts one round.
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &macRounds, p12);
    if (!budget.Spend(MacCost(macRounds))) return FileError::Unsupported;
    // Length -1 makes OpenSSL take strlen of the password. A null password is passed with length
    // 0.
    if (PKCS12_verify_mac(p12, password, password == nullptr ? 0 : -1) != 1)
        return UnsupportedInQueue() ? FileError::Unsupported : FileError::WrongPassword;
    // The same budget carries on through unpacking, so the MAC and every decryption for this
    // password share one limit.
    const UnpackResult result = UnpackPkcs12(p12, password, budget, out);
    if (result == UnpackResult::Ok) return FileError::None;
    if (UnsupportedInQueue() || result == UnpackResult::TooCostly) return FileError::Unsupported;
    return FileError::Damaged;  // the password is right (the MAC holds), the content is not
}

// Without a MAC, a failed decryption is the only sign of a wrong password. Any other failure means
// damage.
FileError ParseWithoutMac(PKCS12* p12, const char* password, Pkcs12Objects& out) {
    ERR_clear_error();
    DerivationBudget budget;
    const UnpackResult result = UnpackPkcs12(p12, password, budget, out);
    if (result == UnpackResult::Ok) return FileError::None;
    if (UnsupportedInQueue() || result == UnpackResult::TooCostly) return FileError::Unsupported;
    return result == UnpackResult::DecryptionFailed ? FileError::WrongPassword : FileError::Damaged;
}

// Each call to parse builds a new budget, so each password tried may spend up to the full budget.
// Out is written only by an attempt that succeeds.
FileError OpenObjects(PKCS12* p12, const char* password, Pkcs12Objects& out) {
    const auto parse = PKCS12_mac_present(p12) == 1 ? ParseWithMac : ParseWithoutMac;
    const bool noPassword = password == nullptr || *password == '\0';
    // An empty or null password is first tried as the empty string.
    const FileError first = parse(p12, noPassword ? "" : password, out);
    if (first != FileError::WrongPassword) return first;
    // Files differ in whether "no password" means an empty string or none at all.
    if (noPassword) return parse(p12, nullptr, out);
    // A password typed into the client's Windows-1252 texts: try its UTF-8 form.
    if (!HasNonAscii(password)) return first;
    // The non-ASCII check above skips a second try for ASCII-only passwords, whose bytes are the
    // same in both encodings.
    const SecretText utf8 = SecretWindows1252ToUtf8(password);
    return parse(p12, utf8.c_str(), out);
}

// Needs both a key and the certificate that matches it. A mismatch, or any certificate that does
// not parse, fails the whole file. Out is assigned only at the end.
FileError FillContents(const Pkcs12Objects& objects, Pkcs12Contents& out) {
    if (!objects.key || !objects.certificate) return FileError::Damaged;
    if (X509_check_private_key(objects.certificate.get(), objects.key.get()) != 1) return FileError::Damaged;
    Pkcs12Contents contents;
    const FileError keyResult = ExtractKey(objects.key.get(), contents.key);
    if (keyResult != FileError::None) return keyResult;
    if (ParseCertificateObject(objects.certificate.get(), contents.certificate) != FileError::None)
        return FileError::Damaged;
    for (const X509Ptr& certificate : objects.others) {
        ParsedCertificate other;
        if (ParseCertificateObject(certificate.get(), other) != FileError::None) return FileError::Damaged;
        contents.caCertificates.push_back(std::move(other));
    }
    out = std::move(contents);
    return FileError::None;
}

// Set once inside the call_once in LoadPkcs12Providers, and reset only by UnloadProviders at exit.
OSSL_PROVIDER* g_defaultProvider = nullptr;
OSSL_PROVIDER* g_legacyProvider = nullptr;

// Runs before OpenSSL's own exit handler (registered earlier, so run later).
void UnloadProviders() {
    // Each provider is unloaded only if it was loaded, and the pointers are reset afterwards.
    if (g_legacyProvider != nullptr) OSSL_PROVIDER_unload(g_legacyProvider);
    if (g_defaultProvider != nullptr) OSSL_PROVIDER_unload(g_defaultProvider);
    g_legacyProvider = g_defaultProvider = nullptr;
}

}  // namespace

// The std::call_once makes the loading happen once even when several threads parse at the same
// time. Later calls only report whether "legacy" loaded.
bool LoadPkcs12Providers() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Loading any provider by hand stops OpenSSL from loading "default" on its own,
        // so both are loaded, for the life of the process.
        OPENSSL_init_crypto(0, nullptr);
        g_defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
        g_legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
        // A failed load leaves errors in the queue, and they are dropped so that later parses do
        // not read them as their own.
        ERR_clear_error();
        // Registered only after OPENSSL_init_crypto has run. The exit order described at
        // UnloadProviders depends on this.
        std::atexit(UnloadProviders);
    });
    return g_legacyProvider != nullptr;
}

// The result of LoadPkcs12Providers is not checked. Files that need "legacy" ciphers fail later,
// while they are being decrypted.
FileError ParsePkcs12(const Bytes& data, const char* password, Pkcs12Contents& out) {
    LoadPkcs12Providers();
    if (data.empty()) return FileError::Empty;
    // d2i_PKCS12 takes a long length, so larger inputs are refused first.
    if (data.size() > static_cast<std::size_t>(LONG_MAX)) return FileError::TooLarge;
    ERR_clear_error();
    const unsigned char* cursor = data.data();
    Pkcs12Ptr p12(d2i_PKCS12(nullptr, &cursor, static_cast<long>(data.size())));
    if (!p12) {
        ERR_clear_error();
        return FileError::Damaged;
    }
    // A file past the budget is refused as Unsupported rather than Damaged: it may be well
    // formed, it asks for more work than we run to open a file (for each password tried).
    if (VisibleDerivationCost(p12.get()) > kKeyDerivationBudget) {
        ERR_clear_error();
        return FileError::Unsupported;
    }
    Pkcs12Objects objects;
    FileError result = OpenObjects(p12.get(), password, objects);
    if (result == FileError::None) result = FillContents(objects, out);
    // No error entries are left for later OpenSSL callers, whatever the result.
    ERR_clear_error();
    return result;
}

// Read errors from ReadInputFile are returned unchanged.
FileError ReadPkcs12File(const std::string& path, const char* password, Pkcs12Contents& out) {
    Bytes data;
    const FileError read = ReadInputFile(path, data);
    if (read != FileError::None) return read;
    return ParsePkcs12(data, password, out);
}
