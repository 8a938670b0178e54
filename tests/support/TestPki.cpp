// SPDX-License-Identifier: Apache-2.0
// Test certificates and PKCS#12 files built with OpenSSL's C API at test time.
#include "tests/support/TestPki.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "x509/OpenSslHandles.h"
#include "x509/Pkcs12File.h"

namespace testpki {
namespace {

// Reports the oldest error on OpenSSL's queue and clears the rest, so a later failure does not
// show stale errors. It always throws.
[[noreturn]] void Fail(const std::string& what) {
    const unsigned long error = ERR_get_error();
    char reason[256] = {};
    ERR_error_string_n(error, reason, sizeof reason);
    ERR_clear_error();
    throw std::runtime_error("TestPki: " + what + ": " + reason);
}

// Follows the OpenSSL convention of 1 for success; 0 or a negative result fails. A bool passed in
// counts as 1 or 0.
void Check(int result, const std::string& what) {
    if (result <= 0) Fail(what);
}

X509Ptr FromDer(const Bytes& der) {
    // d2i_X509 advances the pointer it is given, so a copy is passed and der is left as it is.
    const unsigned char* cursor = der.data();
    X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    if (!certificate) Fail("d2i_X509");
    return certificate;
}

template <typename Encode, typename Object>
Bytes ToDer(Encode encode, Object* object, const std::string& what) {
    // Two-pass i2d: a null output pointer returns only the length, then a second call writes into
    // a buffer of that size through an advancing cursor.
    const int length = encode(object, nullptr);
    if (length <= 0) Fail(what);
    Bytes der(static_cast<std::size_t>(length));
    unsigned char* cursor = der.data();
    encode(object, &cursor);
    return der;
}

std::string Padded(const std::string& value, std::size_t width) {
    // Left-pads with '0' to width, or cuts to the first width characters: Padded("1234", 6) is
    // "001234" and Padded("1234567", 6) is "123456".
    if (value.size() >= width) return value.substr(0, width);
    return std::string(width - value.size(), '0') + value;
}

GeneralNamePtr MakeOtherName(const OtherName& entry) {
    // The 1 passed as the second argument makes OBJ_txt2obj accept only the dotted numeric form,
    // never a short or long name.
    Asn1ObjectPtr oid(OBJ_txt2obj(entry.oid.c_str(), 1));
    if (!oid) Fail("OBJ_txt2obj " + entry.oid);
    Asn1StringPtr content(ASN1_STRING_type_new(entry.asn1Type));
    if (!content) Fail("ASN1_STRING_type_new");
    Check(ASN1_STRING_set(content.get(), entry.value.data(), static_cast<int>(entry.value.size())), "ASN1_STRING_set");
    Asn1TypePtr value(ASN1_TYPE_new());
    if (!value) Fail("ASN1_TYPE_new");
    // Ownership of content moves into value here. oid and value are then handed over to the
    // GENERAL_NAME by the set0 call.
    ASN1_TYPE_set(value.get(), entry.asn1Type, content.release());
    GeneralNamePtr name(GENERAL_NAME_new());
    if (!name) Fail("GENERAL_NAME_new");
    Check(GENERAL_NAME_set0_othername(name.get(), oid.release(), value.release()), "GENERAL_NAME_set0_othername");
    return name;
}

std::vector<OtherName> IcpOtherNames(const CertificateOptions& options) {
    std::vector<OtherName> names;
    // Every entry gets the same ASN.1 string type from icpValueType. The order is fixed: person,
    // then the non-empty company fields, then the caller's otherNames.
    const int type = options.icpValueType;
    if (options.icpPerson) names.push_back({"2.16.76.1.3.1", type, IcpPersonValue(*options.icpPerson)});
    if (options.icpCompany) {
        const IcpCompany& company = *options.icpCompany;
        if (!company.responsible.empty()) names.push_back({"2.16.76.1.3.2", type, company.responsible});
        if (!company.cnpj.empty()) names.push_back({"2.16.76.1.3.3", type, company.cnpj});
        if (company.responsiblePerson)
            names.push_back({"2.16.76.1.3.4", type, IcpPersonValue(*company.responsiblePerson)});
        if (!company.companyName.empty()) names.push_back({"2.16.76.1.3.8", type, company.companyName});
    }
    names.insert(names.end(), options.otherNames.begin(), options.otherNames.end());
    return names;
}

void AddConfExtension(X509* certificate, X509V3_CTX* context, int nid, const std::string& value) {
    // An empty value means the certificate gets no such extension. The text is OpenSSL's
    // configuration syntax, and the context supplies the issuer and subject it may refer to.
    if (value.empty()) return;
    X509ExtensionPtr extension(X509V3_EXT_nconf_nid(nullptr, context, nid, value.c_str()));
    if (!extension) Fail("extension " + value);
    Check(X509_add_ext(certificate, extension.get(), -1), "X509_add_ext");
}

void AddAltNames(X509* certificate, X509V3_CTX* context, const CertificateOptions& options) {
    const std::vector<OtherName> others = IcpOtherNames(options);
    // No subjectAltName extension is added when both the configuration text and the other names
    // are empty.
    if (options.altNames.empty() && others.empty()) return;
    GeneralNamesPtr names(sk_GENERAL_NAME_new_null());
    if (!options.altNames.empty()) {
        X509ExtensionPtr extension(
            X509V3_EXT_nconf_nid(nullptr, context, NID_subject_alt_name, options.altNames.c_str()));
        if (!extension) Fail("subjectAltName " + options.altNames);
        // The configuration text is turned into an extension and decoded back into a GENERAL_NAMES
        // list, so the other names can join the same list. reset frees the empty list made above.
        names.reset(static_cast<GENERAL_NAMES*>(X509V3_EXT_d2i(extension.get())));
        if (!names) Fail("X509V3_EXT_d2i");
    }
    for (const OtherName& other : others) {
        GeneralNamePtr name = MakeOtherName(other);
        Check(sk_GENERAL_NAME_push(names.get(), name.get()), "sk_GENERAL_NAME_push");
        // After a successful push the stack owns the name, so the smart pointer must let go of it.
        name.release();
    }
    // All names, from the text and the other names, end up in one subjectAltName extension.
    Check(X509_add1_ext_i2d(certificate, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT), "add SAN");
}

void AddRawExtension(X509* certificate, const RawExtension& raw) {
    Asn1ObjectPtr oid(OBJ_txt2obj(raw.oid.c_str(), 1));
    if (!oid) Fail("OBJ_txt2obj " + raw.oid);
    OctetStringPtr value(ASN1_OCTET_STRING_new());
    // The DER bytes become the extension value exactly as given, without any check that they
    // parse.
    Check(ASN1_OCTET_STRING_set(value.get(), raw.der.data(), static_cast<int>(raw.der.size())), "octets");
    X509ExtensionPtr extension(X509_EXTENSION_create_by_OBJ(nullptr, oid.get(), raw.critical ? 1 : 0, value.get()));
    if (!extension) Fail("X509_EXTENSION_create_by_OBJ");
    Check(X509_add_ext(certificate, extension.get(), -1), "X509_add_ext raw");
}

void SetSubject(X509* certificate, const CertificateOptions& options) {
    X509_NAME* name = X509_get_subject_name(certificate);
    // A value past the bounds OpenSSL knows for the field (64 characters for CN) is set
    // as a UTF8String as it stands: over-long names exist, and OpenSSL would refuse them.
    constexpr std::size_t kLongestBounded = 64;
    auto add = [name](const std::string& field, const std::string& value) {
        // MBSTRING_UTF8 lets OpenSSL pick the string type and enforce the field's bounds. Past 64
        // bytes the value goes in directly as a UTF8String. The test counts bytes, not characters.
        const int type = value.size() > kLongestBounded ? V_ASN1_UTF8STRING : MBSTRING_UTF8;
        Check(
            X509_NAME_add_entry_by_txt(name, field.c_str(), type, reinterpret_cast<const unsigned char*>(value.data()),
                                       static_cast<int>(value.size()), -1, 0),
            "subject " + field);
    };
    // CN is added first, then extraSubject in its order, each appended at the end of the name.
    if (!options.commonName.empty()) add("CN", options.commonName);
    for (const auto& [field, value] : options.extraSubject) add(field, value);
}

void SetSerialAndValidity(X509* certificate, const CertificateOptions& options) {
    BIGNUM* raw = nullptr;
    // serialHex is read as hexadecimal. BN_hex2bn returns 0 for text without hex digits, which
    // Check turns into a throw.
    Check(BN_hex2bn(&raw, options.serialHex.c_str()), "serial");
    BignumPtr serial(raw);
    Check(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr, "serial");
    // A referenceTime of 0 means now. Both bounds are that moment plus their offsets in seconds,
    // so a negative notAfterOffset gives an expired certificate.
    const std::time_t reference = options.referenceTime != 0 ? options.referenceTime : std::time(nullptr);
    Check(ASN1_TIME_adj(X509_getm_notBefore(certificate), reference, 0, options.notBeforeOffset) != nullptr,
          "notBefore");
    Check(ASN1_TIME_adj(X509_getm_notAfter(certificate), reference, 0, options.notAfterOffset) != nullptr, "notAfter");
}

// Decodes the SEQUENCE parameter of an algorithm as Params, lets change alter it, and
// puts its encoding back.
template <typename Params, auto Free, typename Change>
void ChangeParameters(X509_ALGOR* algorithm, const ASN1_ITEM* item, Change change) {
    const ASN1_OBJECT* oid = nullptr;
    int type = V_ASN1_UNDEF;
    const void* value = nullptr;
    // The algorithm must carry a SEQUENCE parameter, or the function throws before decoding
    // anything.
    X509_ALGOR_get0(&oid, &type, &value, algorithm);
    if (type != V_ASN1_SEQUENCE) throw std::runtime_error("TestPki: algorithm without SEQUENCE parameters");
    OpenSslPtr<Params, Free> params(
        static_cast<Params*>(ASN1_item_unpack(static_cast<const ASN1_STRING*>(value), item)));
    if (!params) Fail("ASN1_item_unpack");
    change(*params);
    // The OID is duplicated because X509_ALGOR_set0 frees the algorithm's old contents, including
    // the OID object that oid points into.
    Asn1ObjectPtr copy(OBJ_dup(oid));
    ASN1_STRING* packed = ASN1_item_pack(params.get(), item, nullptr);
    if (!copy || packed == nullptr) Fail("ASN1_item_pack");
    Check(X509_ALGOR_set0(algorithm, copy.release(), V_ASN1_SEQUENCE, packed), "X509_ALGOR_set0");
}

// Writes rounds as the iteration count of a PBES2 (PBKDF2) or PBE algorithm.
void SetRounds(X509_ALGOR* algorithm, std::int64_t rounds) {
    // Every count is written through ASN1_INTEGER_set_int64, so values beyond int range fit.
    const auto setCount = [rounds](ASN1_INTEGER* count) { Check(ASN1_INTEGER_set_int64(count, rounds), "count"); };
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
    // Any algorithm other than PBES2 is taken as PBEPARAM, the form of the PKCS#12 PBE algorithms.
    if (OBJ_obj2nid(oid) != NID_pbes2) {
        ChangeParameters<PBEPARAM, PBEPARAM_free>(algorithm, ASN1_ITEM_rptr(PBEPARAM),
                                                  [&](PBEPARAM& pbe) { setCount(pbe.iter); });
        return;
    }
    // For PBES2 the PBKDF2 parameters nested in keyfunc are rewritten first. The outer PBE2PARAM
    // is re-encoded after that, so it picks up the new count.
    ChangeParameters<PBE2PARAM, PBE2PARAM_free>(algorithm, ASN1_ITEM_rptr(PBE2PARAM), [&](PBE2PARAM& pbes2) {
        ChangeParameters<PBKDF2PARAM, PBKDF2PARAM_free>(pbes2.keyfunc, ASN1_ITEM_rptr(PBKDF2PARAM),
                                                        [&](PBKDF2PARAM& kdf) { setCount(kdf.iter); });
    });
}

Bytes DerLength(std::size_t length) {
    // Short form below 0x80; otherwise big-endian octets led by 0x80 plus their count. 127 gives
    // 7F, 128 gives 81 80, and 300 gives 82 01 2C.
    if (length < 0x80) return {static_cast<std::uint8_t>(length)};
    Bytes octets;
    for (std::size_t rest = length; rest != 0; rest >>= 8)
        octets.insert(octets.begin(), static_cast<std::uint8_t>(rest & 0xFF));
    octets.insert(octets.begin(), static_cast<std::uint8_t>(0x80 | octets.size()));
    return octets;
}

// Where the content of the DER element at `at` starts, and its length.
std::pair<std::size_t, std::size_t> ContentOf(const Bytes& der, std::size_t at) {
    // The tag is read as one byte. An indefinite length (0x80), more than four length octets, or
    // content past the end throws. For 30 82 01 2C at 0, the content starts at 4 and is 300 bytes
    // long.
    if (at + 2 > der.size()) throw std::invalid_argument("TestPki: DER cut short");
    std::size_t start = at + 2;
    std::size_t length = der[at + 1];
    if ((length & 0x80) != 0) {
        const std::size_t octets = length & 0x7F;
        if (octets == 0 || octets > 4 || start + octets > der.size())
            throw std::invalid_argument("TestPki: DER length");
        length = 0;
        for (std::size_t i = 0; i < octets; ++i) length = (length << 8) | der[start + i];
        start += octets;
    }
    if (start + length > der.size()) throw std::invalid_argument("TestPki: DER cut short");
    return {start, length};
}

Bytes Element(std::uint8_t tag, const Bytes& content) {
    // Tag, then the DER length of content, then content. Lengths of 128 or more take the long
    // form.
    Bytes element{tag};
    const Bytes length = DerLength(content.size());
    element.insert(element.end(), length.begin(), length.end());
    element.insert(element.end(), content.begin(), content.end());
    return element;
}

}  // namespace

KeyPtr MakeKey(KeyType type) {
    EVP_PKEY* key = nullptr;
    switch (type) {
        case KeyType::Rsa2048:
            // The size_t cast matches the type EVP_PKEY_Q_keygen reads for the RSA bit count
            // through its variable arguments.
            key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
            break;
        case KeyType::EcP256:
            key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
            break;
        case KeyType::EcP384:
            key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384");
            break;
        case KeyType::EcP521:
            key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-521");
            break;
        case KeyType::Ed25519:
            key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
            break;
    }
    // Any failed generation throws. The result frees itself through EVP_PKEY_free.
    if (key == nullptr) Fail("key generation");
    return KeyPtr(key, EVP_PKEY_free);
}

KeyPtr SharedKey(KeyType type) {
    static std::mutex mutex;
    static std::map<KeyType, KeyPtr> keys;
    // The first request for a type makes its key under the mutex. Every later request in the
    // process gets that same key, from any thread.
    const std::lock_guard lock(mutex);
    KeyPtr& key = keys[type];
    if (!key) key = MakeKey(type);
    return key;
}

KeyPtr PublicKeyFromDer(const Bytes& subjectPublicKeyInfo) {
    const unsigned char* cursor = subjectPublicKeyInfo.data();
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &cursor, static_cast<long>(subjectPublicKeyInfo.size()));
    // Takes a DER SubjectPublicKeyInfo and throws when it does not parse.
    if (key == nullptr) Fail("d2i_PUBKEY");
    return KeyPtr(key, EVP_PKEY_free);
}

Bytes ReadFileBytes(const std::string& path) {
    // Reads the whole file in binary mode, so every byte comes back as stored.
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TestCertificate MakeCertificate(const CertificateOptions& options) {
    // An explicit key wins; otherwise certificates of the same keyType share one key.
    const KeyPtr key = options.key ? options.key : SharedKey(options.keyType);
    X509Ptr certificate(X509_new());
    if (!certificate) Fail("X509_new");
    Check(X509_set_version(certificate.get(), X509_VERSION_3), "version");
    SetSerialAndValidity(certificate.get(), options);
    SetSubject(certificate.get(), options);
    Check(X509_set_pubkey(certificate.get(), key.get()), "X509_set_pubkey");

    // Without an issuer the certificate is self-signed: the issuer name is copied from its own
    // subject, so the subject must be set first.
    X509Ptr issuer = options.issuer ? FromDer(options.issuer->der) : nullptr;
    X509* issuerCertificate = issuer ? issuer.get() : certificate.get();
    Check(X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuerCertificate)), "issuer");

    X509V3_CTX context;
    // The public key is set before this context is used, because extensions made from
    // configuration text can be derived from the subject's key.
    X509V3_set_ctx(&context, issuerCertificate, certificate.get(), nullptr, nullptr, 0);
    AddConfExtension(certificate.get(), &context, NID_basic_constraints, options.basicConstraints);
    AddConfExtension(certificate.get(), &context, NID_key_usage, options.keyUsage);
    AddConfExtension(certificate.get(), &context, NID_ext_key_usage, options.extendedKeyUsage);
    AddAltNames(certificate.get(), &context, options);
    for (const RawExtension& raw : options.rawExtensions) AddRawExtension(certificate.get(), raw);

    // The issuer's key signs when there is one, else the certificate's own key. Signing comes
    // last, because it covers every field set above.
    EVP_PKEY* signer = options.issuer ? options.issuer->key.get() : key.get();
    // Ed25519 signs without a separate digest, so X509_sign must get a null digest for it.
    const EVP_MD* digest = EVP_PKEY_is_a(signer, "ED25519") ? nullptr : EVP_sha256();
    Check(X509_sign(certificate.get(), signer, digest), "X509_sign");
    return {ToDer(i2d_X509, certificate.get(), "i2d_X509"), key};
}

std::string IcpPersonValue(const IcpPerson& person) {
    // 8 + 11 + 11 + 15 + 6 = 51 characters, each field zero-padded on the left or cut to its
    // width.
    return Padded(person.birthDate, 8) + Padded(person.cpf, 11) + Padded(person.nis, 11) + Padded(person.rg, 15) +
           Padded(person.rgIssuer, 6);
}

std::string CertificatePem(const Bytes& der) {
    const X509Ptr certificate = FromDer(der);
    BioPtr bio(BIO_new(BIO_s_mem()));
    Check(PEM_write_bio_X509(bio.get(), certificate.get()), "PEM_write_bio_X509");
    char* data = nullptr;
    // BIO_get_mem_data points into the BIO, so the text is copied into the string before bio is
    // freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

Bytes PrivateKeyDer(const KeyPtr& key) { return ToDer(i2d_PrivateKey, key.get(), "i2d_PrivateKey"); }

std::string PrivateKeyPem(const KeyPtr& key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // The key is written without a cipher, so the PEM is not encrypted.
    Check(PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr), "PEM key");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

Bytes MakePkcs12(const Bytes& certificateDer, const KeyPtr& key, const char* password, bool legacy,
                 const std::vector<Bytes>& caCertificates, bool withMac) {
    // The providers are loaded even for a modern file. A missing legacy provider only matters when
    // legacy is asked for.
    const bool legacyAvailable = LoadPkcs12Providers();
    if (legacy && !legacyAvailable) throw std::runtime_error("TestPki: OpenSSL's legacy provider is missing");
    // An empty certificateDer gives a file without a certificate.
    X509Ptr certificate = certificateDer.empty() ? nullptr : FromDer(certificateDer);
    X509StackPtr cas(sk_X509_new_null());
    for (const Bytes& der : caCertificates) {
        X509Ptr ca = FromDer(der);
        Check(sk_X509_push(cas.get(), ca.get()), "sk_X509_push");
        // The pushed certificate is now owned by the stack.
        ca.release();
    }
    // Legacy files use 3DES for the key and RC2-40 for the certificates; modern files use
    // AES-256-CBC for both. PKCS12_create below runs 2048 rounds, and its -1 leaves the MAC out.
    const int keyCipher = legacy ? NID_pbe_WithSHA1And3_Key_TripleDES_CBC : NID_aes_256_cbc;
    const int certificateCipher = legacy ? NID_pbe_WithSHA1And40BitRC2_CBC : NID_aes_256_cbc;
    // The MAC is added below, so that the modern file gets SHA-256 instead of the default SHA-1.
    Pkcs12Ptr p12(PKCS12_create(password, "Teste", key.get(), certificate.get(), cas.get(), keyCipher,
                                certificateCipher, 2048, -1, 0));
    if (!p12) Fail("PKCS12_create");
    // -1 makes OpenSSL take the length of the NUL-terminated password; a null password is passed
    // with length 0.
    const int passwordLength = password == nullptr ? 0 : -1;
    const EVP_MD* macDigest = legacy ? EVP_sha1() : EVP_sha256();
    // The MAC runs 2048 rounds, with SHA-1 for legacy files and SHA-256 otherwise.
    if (withMac) Check(PKCS12_set_mac(p12.get(), password, passwordLength, nullptr, 0, 2048, macDigest), "MAC");
    return ToDer(i2d_PKCS12, p12.get(), "i2d_PKCS12");
}

Bytes MakePkcs12WithCount(const TestCertificate& certificate, const char* password, bool legacy, Pkcs12Count where,
                          std::int64_t rounds, bool withMac) {
    // One count at one place is the single-entry case of MakePkcs12WithCounts.
    return MakePkcs12WithCounts(certificate, password, legacy, {{where, rounds}}, withMac);
}

Bytes MakePkcs12WithCounts(const TestCertificate& certificate, const char* password, bool legacy,
                           const std::vector<std::pair<Pkcs12Count, std::int64_t>>& counts, bool withMac) {
    // Returns the first count listed for a place, or null when that place keeps the 2048 rounds it
    // is made with.
    const auto countAt = [&counts](Pkcs12Count where) -> const std::int64_t* {
        for (const auto& [at, rounds] : counts) {
            if (at == where) return &rounds;
        }
        return nullptr;
    };
    // Asking for a MAC count without a MAC throws instead of silently dropping the count.
    if (countAt(Pkcs12Count::Mac) != nullptr && !withMac)
        throw std::invalid_argument("TestPki: a MAC count needs a MAC");
    if (legacy && !LoadPkcs12Providers()) throw std::runtime_error("TestPki: OpenSSL's legacy provider is missing");
    constexpr int kMadeRounds = 2048;
    const int keyCipher = legacy ? NID_pbe_WithSHA1And3_Key_TripleDES_CBC : NID_aes_256_cbc;
    const int certificateCipher = legacy ? NID_pbe_WithSHA1And40BitRC2_CBC : NID_aes_256_cbc;
    const X509Ptr x509 = FromDer(certificate.der);

    STACK_OF(PKCS12_SAFEBAG)* certificateBags = nullptr;
    if (PKCS12_add_cert(&certificateBags, x509.get()) == nullptr) Fail("PKCS12_add_cert");
    // The owner holds the stack PKCS12_add_cert made. When the key goes beside the certificate,
    // PKCS12_add_key pushes onto that same stack, so the owner covers it too.
    const SafeBagStackPtr certificateBagsOwner(certificateBags);
    const bool keyBeside = countAt(Pkcs12Count::KeyBagInEncryptedSafe) != nullptr;
    STACK_OF(PKCS12_SAFEBAG)* keyBags = nullptr;
    // The key is encrypted with the password at 2048 rounds. A KeyBagInEncryptedSafe count places
    // it in the certificate's encrypted safe; otherwise it gets a stack of its own.
    PKCS12_SAFEBAG* keyBag = PKCS12_add_key(keyBeside ? &certificateBags : &keyBags, certificate.key.get(), 0,
                                            kMadeRounds, keyCipher, password);
    const SafeBagStackPtr keyBagsOwner(keyBags);
    if (keyBag == nullptr) Fail("PKCS12_add_key");
    const std::int64_t* keyRounds =
        keyBeside ? countAt(Pkcs12Count::KeyBagInEncryptedSafe) : countAt(Pkcs12Count::KeyBag);
    // Only the stated count is rewritten. Like the safe and MAC counts below, the data stays
    // encrypted or authenticated with 2048 rounds.
    if (keyRounds != nullptr) {
        // The bag is ours and not yet encoded: its X509_SIG may be changed in place.
        X509_ALGOR* algorithm = nullptr;
        X509_SIG_getm(const_cast<X509_SIG*>(PKCS12_SAFEBAG_get0_pkcs8(keyBag)), &algorithm, nullptr);
        SetRounds(algorithm, *keyRounds);
    }

    STACK_OF(PKCS7)* safes = nullptr;
    if (PKCS12_add_safe(&safes, certificateBags, certificateCipher, kMadeRounds, password) != 1)
        Fail("PKCS12_add_safe");
    const Pkcs7StackPtr safesOwner(safes);
    // -1 leaves the separate key safe unencrypted; its key bag is still shrouded.
    if (!keyBeside && PKCS12_add_safe(&safes, keyBags, -1, 0, nullptr) != 1) Fail("PKCS12_add_safe");
    if (const std::int64_t* safeRounds = countAt(Pkcs12Count::CertificateSafe))
        SetRounds(sk_PKCS7_value(safes, 0)->d.encrypted->enc_data->algorithm, *safeRounds);

    // The 0 selects the plain data content type for the PKCS#12 body.
    const Pkcs12Ptr p12(PKCS12_add_safes(safes, 0));
    if (!p12) Fail("PKCS12_add_safes");
    if (withMac) {
        const EVP_MD* digest = legacy ? EVP_sha1() : EVP_sha256();
        Check(PKCS12_set_mac(p12.get(), password, password == nullptr ? 0 : -1, nullptr, 0, kMadeRounds, digest),
              "MAC");
    }
    if (const std::int64_t* macRounds = countAt(Pkcs12Count::Mac)) {
        // The count PKCS12_get0_mac shows is the file's own INTEGER; written in place.
        const ASN1_INTEGER* count = nullptr;
        PKCS12_get0_mac(nullptr, nullptr, nullptr, &count, p12.get());
        if (count == nullptr) throw std::runtime_error("TestPki: MAC without a count");
        // Written after PKCS12_set_mac, so the MAC value stays the one computed with 2048 rounds.
        Check(ASN1_INTEGER_set_int64(const_cast<ASN1_INTEGER*>(count), *macRounds), "MAC count");
    }
    return ToDer(i2d_PKCS12, p12.get(), "i2d_PKCS12");
}

Bytes MakePkcs12WithScryptKey(const TestCertificate& certificate, const char* password, std::uint64_t n,
                              std::uint64_t r, std::uint64_t p) {
    // The key is first put in PKCS#8 form, then shrouded with scrypt below.
    Pkcs8Ptr info(EVP_PKEY2PKCS8(certificate.key.get()));
    if (!info) Fail("EVP_PKEY2PKCS8");
    // The key is encrypted for real with N=1024, r=8 and p=1 and a random salt and IV. Only the
    // stated parameters are replaced by n, r and p afterwards.
    X509_ALGOR* algorithm = PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), nullptr, 0, nullptr, 1024, 8, 1);
    if (algorithm == nullptr) Fail("PKCS5_pbe2_set_scrypt");
    X509_SIG* shrouded = PKCS8_set0_pbe(password, -1, info.get(), algorithm);
    // PKCS8_set0_pbe takes algorithm only when it succeeds, so on failure it is freed here.
    if (shrouded == nullptr) {
        X509_ALGOR_free(algorithm);
        Fail("PKCS8_set0_pbe");
    }
    X509_ALGOR* written = nullptr;
    X509_SIG_getm(shrouded, &written, nullptr);
    // The scrypt parameters sit inside PBES2's keyfunc, so the inner change runs before the outer
    // re-encoding.
    ChangeParameters<PBE2PARAM, PBE2PARAM_free>(written, ASN1_ITEM_rptr(PBE2PARAM), [&](PBE2PARAM& pbes2) {
        ChangeParameters<SCRYPT_PARAMS, SCRYPT_PARAMS_free>(
            pbes2.keyfunc, ASN1_ITEM_rptr(SCRYPT_PARAMS), [&](SCRYPT_PARAMS& scrypt) {
                Check(ASN1_INTEGER_set_uint64(scrypt.costParameter, n), "N");
                Check(ASN1_INTEGER_set_uint64(scrypt.blockSize, r), "r");
                Check(ASN1_INTEGER_set_uint64(scrypt.parallelizationParameter, p), "p");
            });
    });
    // On success the bag owns shrouded; on failure it is freed here before throwing.
    PKCS12_SAFEBAG* keyBag = PKCS12_SAFEBAG_create0_pkcs8(shrouded);
    if (keyBag == nullptr) {
        X509_SIG_free(shrouded);
        Fail("PKCS12_SAFEBAG_create0_pkcs8");
    }
    const X509Ptr x509 = FromDer(certificate.der);
    STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
    if (PKCS12_add_cert(&bags, x509.get()) == nullptr) Fail("PKCS12_add_cert");
    const SafeBagStackPtr bagsOwner(bags);
    // The key bag joins the certificate bag on the same stack, and the stack owns it once pushed.
    if (sk_PKCS12_SAFEBAG_push(bags, keyBag) <= 0) {
        PKCS12_SAFEBAG_free(keyBag);
        Fail("sk_PKCS12_SAFEBAG_push");
    }
    STACK_OF(PKCS7)* safes = nullptr;
    // One unencrypted safe holds both bags, and the file gets no MAC.
    if (PKCS12_add_safe(&safes, bags, -1, 0, nullptr) != 1) Fail("PKCS12_add_safe");
    const Pkcs7StackPtr safesOwner(safes);
    const Pkcs12Ptr p12(PKCS12_add_safes(safes, 0));
    if (!p12) Fail("PKCS12_add_safes");
    return ToDer(i2d_PKCS12, p12.get(), "i2d_PKCS12");
}

Bytes ReplaceInTbs(const Bytes& certificateDer, const Bytes& from, const Bytes& to) {
    const auto [certificateStart, certificateLength] = ContentOf(certificateDer, 0);
    // The certificate is read as SEQUENCE { TBSCertificate, ... }, with ContentOf checking each
    // length against the buffer.
    const auto [tbsStart, tbsLength] = ContentOf(certificateDer, certificateStart);
    const auto tbsBegin = certificateDer.begin() + static_cast<long>(tbsStart);
    const auto tbsEnd = tbsBegin + static_cast<long>(tbsLength);
    // The search covers only the TBSCertificate content, and only its first occurrence of from is
    // replaced.
    const auto at = std::search(tbsBegin, tbsEnd, from.begin(), from.end());
    // An empty from, or one not found there, throws instead of returning the certificate
    // unchanged.
    if (from.empty() || at == tbsEnd) throw std::invalid_argument("TestPki: ReplaceInTbs: not in the TBSCertificate");
    Bytes tbs(tbsBegin, at);
    tbs.insert(tbs.end(), to.begin(), to.end());
    tbs.insert(tbs.end(), at + static_cast<long>(from.size()), tbsEnd);
    // The TBS SEQUENCE is rebuilt with a fresh length, so to may be longer or shorter than from.
    Bytes content = Element(0x30, tbs);
    // Everything after the TBS, the signature algorithm and the signature value, is copied
    // unchanged. The outer SEQUENCE then gets a new length too.
    content.insert(content.end(), tbsEnd,
                   certificateDer.begin() + static_cast<long>(certificateStart + certificateLength));
    return Element(0x30, content);
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes ReplaceAll(Bytes data, const Bytes& from, const Bytes& to) {
    // Equal lengths keep every offset and every DER length in data valid; an empty from throws
    // too.
    if (from.empty() || from.size() != to.size()) throw std::invalid_argument("TestPki: ReplaceAll lengths differ");
    // Each search resumes after the copied bytes, so matches are replaced left to right without
    // overlap: 'aa' replaced in 'aaa' changes only the first two bytes.
    for (auto at = std::search(data.begin(), data.end(), from.begin(), from.end()); at != data.end();
         at = std::search(at + static_cast<long>(from.size()), data.end(), from.begin(), from.end()))
        std::copy(to.begin(), to.end(), at);
    return data;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/keldar-test-XXXXXX";
    // mkdtemp fills in the XXXXXX inside the string's own buffer, so pattern holds the made path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("TestPki: mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    // Errors are ignored, so the destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::Write(const std::string& name, const Bytes& bytes) const { return WriteFile(m_path, name, bytes); }

std::string WriteFile(const std::string& dir, const std::string& name, const Bytes& bytes) {
    const std::string path = dir + "/" + name;
    // trunc replaces whatever the file held before, and the file's bytes are exactly the vector's.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream is closed before the check, so a failure to flush at close is caught too.
    out.close();
    if (!out) throw std::runtime_error("TestPki: cannot write " + path);
    return path;
}

}  // namespace testpki
