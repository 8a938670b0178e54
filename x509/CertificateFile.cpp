// SPDX-License-Identifier: Apache-2.0
// Reading certificate files: a bounded read of a regular file, then DER or PEM X.509
// decoding into what the token stores for a certificate.
#include "x509/CertificateFile.h"

#include <climits>
#include <cstring>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "x509/KeyId.h"
#include "x509/OpenSslHandles.h"
#include "x509/RegularFile.h"
#include "x509/SecureBytes.h"

namespace {

constexpr char kPemCertificate[] = "CERTIFICATE";
constexpr char kPemX509Certificate[] = "X509 CERTIFICATE";

template <typename Encode, typename Object>
Bytes EncodeDer(Encode encode, Object* object) {
    const int length = encode(object, nullptr);
    if (length <= 0) return {};
    Bytes der(static_cast<std::size_t>(length));
    unsigned char* cursor = der.data();
    if (encode(object, &cursor) != length) return {};
    return der;
}

std::string LastCommonName(const X509_NAME* name) {
    int index = -1;
    for (int next = X509_NAME_get_index_by_NID(name, NID_commonName, -1); next >= 0;
         next = X509_NAME_get_index_by_NID(name, NID_commonName, next))
        index = next;
    if (index < 0) return {};
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0) return {};
    std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

// DER: one certificate that takes up the whole input.
X509Ptr DecodeDer(const Bytes& data) {
    if (data.size() > static_cast<std::size_t>(LONG_MAX)) return nullptr;
    const unsigned char* cursor = data.data();
    X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(data.size())));
    if (!certificate) return nullptr;
    if (cursor != data.data() + data.size()) return nullptr;
    return certificate;
}

// One block as PEM_read_bio_ex hands it over. The file may carry a private key beside
// the certificate, so every block is read into OpenSSL's secure buffers (its line
// buffers are cleansed too) and cleansed when freed.
struct PemBlock {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* body = nullptr;
    long length = 0;
    ~PemBlock() {
        OPENSSL_secure_clear_free(body, static_cast<std::size_t>(length));
        if (header != nullptr) OPENSSL_secure_clear_free(header, std::strlen(header));
        OPENSSL_secure_free(name);
    }
};

// PEM: exactly one certificate block; text around the blocks and blocks of other kinds
// are ignored. Gives the decoded DER of that block.
bool DecodePemBlock(const Bytes& data, Bytes& der) {
    if (data.size() > static_cast<std::size_t>(INT_MAX)) return false;
    BioPtr bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
    if (!bio) return false;
    int certificates = 0;
    for (;;) {
        PemBlock block;
        if (PEM_read_bio_ex(bio.get(), &block.name, &block.header, &block.body, &block.length,
                            PEM_FLAG_SECURE | PEM_FLAG_EAY_COMPATIBLE) != 1) {
            const unsigned long error = ERR_peek_last_error();
            const bool atEnd = ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
            ERR_clear_error();
            return atEnd && certificates == 1;
        }
        const bool isCertificate =
            std::strcmp(block.name, kPemCertificate) == 0 || std::strcmp(block.name, kPemX509Certificate) == 0;
        if (isCertificate && ++certificates == 1 && block.length > 0) der.assign(block.body, block.body + block.length);
    }
}

// The Name encoded afresh from its attributes, in DER: a new X509_NAME holds no encoding
// of its own, so i2d_X509_NAME encodes it (SET OF sorted, minimal lengths, ...) instead
// of giving back the bytes as read.
Bytes CanonicalNameDer(const X509_NAME* name) {
    X509NamePtr copy(X509_NAME_new());
    if (!copy) return {};
    int previousSet = -1;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const int set = X509_NAME_ENTRY_set(entry);
        // Appended: -1 joins the RDN of the entry before, 0 starts the next RDN.
        if (X509_NAME_add_entry(copy.get(), entry, -1, set == previousSet ? -1 : 0) != 1) return {};
        previousSet = set;
    }
    return EncodeDer(i2d_X509_NAME, copy.get());
}

// The Name's bytes as the certificate holds them (OpenSSL keeps them as read), which are
// what other PKCS#11 software compares CKA_SUBJECT and CKA_ISSUER with. When they are not
// DER the certificate is refused: storing its canonical DER instead would give objects
// that no longer match the certificate's own subject and issuer bytes.
Bytes NameAsHeld(const X509_NAME* name) {
    Bytes held = EncodeDer(i2d_X509_NAME, name);
    if (held.empty() || held != CanonicalNameDer(name)) return {};
    return held;
}

constexpr int kMaxNesting = 64;

// Whether every length in the encoding, at every depth, is definite and in its shortest
// form: the lengths are what BER allows beyond DER in what OpenSSL keeps as read.
bool LengthsAreDer(const unsigned char* data, std::size_t size, int depth) {
    if (depth > kMaxNesting) return false;
    std::size_t i = 0;
    while (i < size) {
        const bool constructed = (data[i] & 0x20) != 0;
        if ((data[i++] & 0x1F) == 0x1F) {
            while (i < size && (data[i] & 0x80) != 0) ++i;
            ++i;
        }
        if (i >= size) return false;
        const unsigned char first = data[i++];
        std::size_t length = first;
        if (first == 0x80) return false;  // indefinite
        if (first > 0x80) {
            const std::size_t count = first & 0x7F;
            if (count > sizeof(std::size_t) || count > size - i || data[i] == 0) return false;
            length = 0;
            for (std::size_t k = 0; k < count; ++k) length = (length << 8) | data[i++];
            if (length < 0x80) return false;  // the short form would do
        }
        if (length > size - i) return false;
        if (constructed && !LengthsAreDer(data + i, length, depth + 1)) return false;
        i += length;
    }
    return true;
}

// The certificate as DER, the form a token stores and other programs compare. One read in
// BER is written out again (OpenSSL encodes the outer structure afresh) and read back from
// those bytes, so that everything taken from it comes from what is stored. The signed part
// is written out as it was read, since the signature covers those bytes: when its lengths
// are not DER either the certificate is refused, as no encoding of it would be both DER
// and still verify.
X509Ptr AsDer(const X509* certificate, Bytes& der) {
    Bytes encoded = EncodeDer(i2d_X509, certificate);
    if (encoded.empty() || !LengthsAreDer(encoded.data(), encoded.size(), 0)) return nullptr;
    X509Ptr reread = DecodeDer(encoded);
    if (!reread) return nullptr;
    der = std::move(encoded);
    return reread;
}

bool FillParsed(const X509* certificate, Bytes der, ParsedCertificate& out) {
    ParsedCertificate parsed;
    parsed.der = std::move(der);
    parsed.subject = NameAsHeld(X509_get_subject_name(certificate));
    parsed.issuer = NameAsHeld(X509_get_issuer_name(certificate));
    parsed.serialNumber = EncodeDer(i2d_ASN1_INTEGER, X509_get0_serialNumber(certificate));
    parsed.keyId = CertificateKeyId(certificate);
    parsed.commonName = LastCommonName(X509_get_subject_name(certificate));
    (void)PublicKeyValue(X509_get0_pubkey(certificate), parsed.rsaModulus, parsed.rsaExponent, parsed.ecPoint);
    if (parsed.subject.empty() || parsed.issuer.empty() || parsed.serialNumber.empty() || parsed.keyId.empty())
        return false;
    out = std::move(parsed);
    return true;
}

}  // namespace

FileError ReadInputFile(const std::string& path, Bytes& out) {
    Bytes data;
    switch (ReadRegularFile(path, kMaxInputFileSize, data)) {
        case RegularFileResult::Ok:
            break;
        case RegularFileResult::NotRegular:
            return FileError::NotRegularFile;
        case RegularFileResult::TooLarge:
            return FileError::TooLarge;
        case RegularFileResult::Missing:
        case RegularFileResult::Unreadable:
            return FileError::Unreadable;
    }
    if (data.empty()) return FileError::Empty;
    out = std::move(data);
    return FileError::None;
}

FileError ParseCertificate(const Bytes& data, ParsedCertificate& out) {
    if (data.empty()) return FileError::Empty;
    ERR_clear_error();
    X509Ptr certificate = DecodeDer(data);
    if (!certificate) {
        ERR_clear_error();
        Bytes body;
        if (!DecodePemBlock(data, body)) return FileError::NotCertificate;
        certificate = DecodeDer(body);
    }
    Bytes der;
    if (certificate) certificate = AsDer(certificate.get(), der);
    const bool filled = certificate && FillParsed(certificate.get(), std::move(der), out);
    ERR_clear_error();
    return filled ? FileError::None : FileError::NotCertificate;
}

FileError ReadCertificateFile(const std::string& path, ParsedCertificate& out) {
    Bytes data;
    const FileError read = ReadInputFile(path, data);
    if (read != FileError::None) return read;
    const FileError parsed = ParseCertificate(data, out);
    // A PEM file may hold a private key beside the certificate.
    SecureWipe(data.data(), data.size());
    return parsed;
}
