// SPDX-License-Identifier: Apache-2.0
// Key identifiers: SHA-1 of the RSA modulus or of the uncompressed EC point.
#include "x509/KeyId.h"

#include <openssl/core_names.h>
#include <openssl/sha.h>

#include "x509/OpenSslHandles.h"

namespace {

// Leading bytes of a SEC 1 point encoding: 0x04 starts X || Y, and 0x02 or 0x03 start a compressed
// point whose Y is even or odd.
constexpr std::uint8_t kUncompressed = 0x04;
constexpr std::uint8_t kCompressedEven = 0x02;
constexpr std::uint8_t kCompressedOdd = 0x03;

// Grows out by width bytes and writes number into them big-endian, left-padded with zeros.
// BN_bn2binpad does not return width when the number does not fit, so the result is false. The
// grown bytes stay in out, which is why PointFromCoordinates builds into a local buffer.
bool AppendPadded(const BIGNUM* number, std::size_t width, Bytes& out) {
    const std::size_t offset = out.size();
    out.resize(offset + width);
    return BN_bn2binpad(number, out.data() + offset, static_cast<int>(width)) == static_cast<int>(width);
}

// Rebuilds 04 || X || Y from the key's affine coordinates, each padded to fieldBytes.
bool PointFromCoordinates(const EVP_PKEY* key, std::size_t fieldBytes, Bytes& out) {
    // Both coordinates are fetched before either result is checked. Each raw pointer goes to an
    // owner right away, so whatever was allocated is cleared and freed on every return.
    BIGNUM* rawX = nullptr;
    BIGNUM* rawY = nullptr;
    const bool gotX = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_X, &rawX) == 1;
    BignumPtr x(rawX);
    const bool gotY = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_Y, &rawY) == 1;
    BignumPtr y(rawY);
    if (!gotX || !gotY) return false;
    // The buffer starts as the single byte 0x04. For P-256 (fieldBytes 32) it ends at 1 + 32 + 32
    // = 65 bytes.
    Bytes point{kUncompressed};
    if (!AppendPadded(x.get(), fieldBytes, point)) return false;
    if (!AppendPadded(y.get(), fieldBytes, point)) return false;
    out = std::move(point);
    return true;
}

// An RSA key's number (the modulus, the public exponent), unsigned big-endian without
// leading zeros.
bool RsaNumberBytes(const EVP_PKEY* key, const char* name, Bytes& out) {
    // Only RSA keys are read. A null key or any other type returns false and leaves out untouched.
    if (key == nullptr || !EVP_PKEY_is_a(key, "RSA")) return false;
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return false;
    BignumPtr number(raw);
    // BN_num_bytes gives the minimal length, so the value has no leading zeros. A value of zero
    // gives an empty buffer and is refused.
    Bytes bytes(static_cast<std::size_t>(BN_num_bytes(number.get())));
    if (bytes.empty()) return false;
    BN_bn2bin(number.get(), bytes.data());
    out = std::move(bytes);
    return true;
}

}  // namespace

bool RsaModulusBytes(const EVP_PKEY* key, Bytes& out) { return RsaNumberBytes(key, OSSL_PKEY_PARAM_RSA_N, out); }

bool RsaExponentBytes(const EVP_PKEY* key, Bytes& out) { return RsaNumberBytes(key, OSSL_PKEY_PARAM_RSA_E, out); }

// All three outputs are cleared first, so a false result always leaves them empty. RSA is tried
// first. A key that yields a modulus but no exponent fails outright and is not retried as EC.
bool PublicKeyValue(const EVP_PKEY* key, Bytes& modulus, Bytes& exponent, Bytes& point) {
    modulus.clear();
    exponent.clear();
    point.clear();
    if (RsaModulusBytes(key, modulus)) {
        if (RsaExponentBytes(key, exponent)) return true;
        modulus.clear();
        return false;
    }
    if (EcUncompressedPoint(key, point)) return true;
    point.clear();
    return false;
}

// The encoded public key is fetched in two calls. The first, with no buffer, only reports the
// length.
bool EcUncompressedPoint(const EVP_PKEY* key, Bytes& out) {
    if (key == nullptr || !EVP_PKEY_is_a(key, "EC")) return false;
    std::size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, nullptr, 0, &length) != 1)
        return false;
    // At least three bytes are needed: a form byte plus a non-empty field for each branch below.
    if (length < 3) return false;
    Bytes encoded(length);
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, encoded.data(), encoded.size(),
                                        &length) != 1)
        return false;
    encoded.resize(length);
    // The encoding tells the field size: 1 + 2n bytes uncompressed or hybrid, 1 + n compressed.
    const std::uint8_t form = encoded[0];
    // Already uncompressed, with 1 + 2n bytes, so it is returned as is. For P-256 that is 65
    // bytes.
    if (form == kUncompressed && encoded.size() % 2 == 1) {
        out = std::move(encoded);
        return true;
    }
    // A compressed encoding is 1 + n bytes, so n = size - 1. For example, 33 bytes gives 32-byte
    // coordinates that are rebuilt from X and Y.
    if (form == kCompressedEven || form == kCompressedOdd) return PointFromCoordinates(key, encoded.size() - 1, out);
    // Any other form byte with odd length is taken as 1 + 2n: 97 bytes gives n = 48. An even
    // length with a form byte other than 02 or 03 is refused.
    if (encoded.size() % 2 == 1) return PointFromCoordinates(key, (encoded.size() - 1) / 2, out);
    return false;
}

// Returns the 20-byte digest, or an empty result when EVP_Digest fails. Callers treat empty as
// failure.
Bytes Sha1Of(const Bytes& data) {
    Bytes digest(SHA_DIGEST_LENGTH);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1) return {};
    digest.resize(length);
    return digest;
}

// Both helpers assign material only on success, so the EC attempt never sees leftovers from the
// RSA attempt.
Bytes KeyIdOf(const EVP_PKEY* key) {
    Bytes material;
    if (RsaModulusBytes(key, material) || EcUncompressedPoint(key, material)) return Sha1Of(material);
    return {};
}

// When the key cannot be read as RSA or EC, including when OpenSSL returns no key, the identifier
// falls back to the SubjectPublicKeyInfo BIT STRING content.
Bytes CertificateKeyId(const X509* certificate) {
    if (certificate == nullptr) return {};
    Bytes id = KeyIdOf(X509_get0_pubkey(certificate));
    if (!id.empty()) return id;
    const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(certificate);
    if (bits == nullptr) return {};
    const unsigned char* data = ASN1_STRING_get0_data(bits);
    const int length = ASN1_STRING_length(bits);
    // A negative length, or a positive length with no data, is refused. A zero length hashes an
    // empty range.
    if (length < 0 || (length > 0 && data == nullptr)) return {};
    return Sha1Of(Bytes(data, data + length));
}
