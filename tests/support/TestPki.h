// SPDX-License-Identifier: Apache-2.0
// Certificates, keys and PKCS#12 files made at test time with OpenSSL, and temporary
// directories to put them in. Failures throw std::runtime_error (a test error in gtest).
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <openssl/asn1.h>
#include <openssl/evp.h>

namespace testpki {

using Bytes = std::vector<std::uint8_t>;
using KeyPtr = std::shared_ptr<EVP_PKEY>;

enum class KeyType { Rsa2048, EcP256, EcP384, EcP521, Ed25519 };

// The ICP-Brasil person record (otherName 2.16.76.1.3.1, or .4 for a company's
// responsible person). Each field is zero-padded on the left to its width.
struct IcpPerson {
    std::string birthDate{};  // DDMMAAAA, 8
    std::string cpf{};        // 11
    std::string nis{};        // 11
    std::string rg{};         // 15
    std::string rgIssuer{};   // issuing body and state, 6
};

// A company certificate's otherName entries (2.16.76.1.3.2, .3, .4, .8); empty parts
// are left out.
struct IcpCompany {
    std::string cnpj{};                            // .3, 14 digits
    std::string responsible{};                     // .2
    std::optional<IcpPerson> responsiblePerson{};  // .4
    std::string companyName{};                     // .8
};

// An otherName entry with any value: asn1Type is V_ASN1_OCTET_STRING, V_ASN1_UTF8STRING,
// ... with value its content, or V_ASN1_SEQUENCE with value the whole DER.
struct OtherName {
    std::string oid{};
    int asn1Type = V_ASN1_OCTET_STRING;
    std::string value{};
};

// An extension added as given: der is the extnValue content, well-formed or not.
struct RawExtension {
    std::string oid{};
    Bytes der{};
    bool critical = false;
};

struct TestCertificate {
    Bytes der{};
    KeyPtr key{};
};

struct CertificateOptions {
    KeyType keyType = KeyType::EcP256;
    KeyPtr key{};  // the subject's key; by default one shared key per type (key generation is slow)
    std::string commonName = "Teste";
    std::vector<std::pair<std::string, std::string>> extraSubject{};  // e.g. {"O", "Keldar"}, after CN
    std::string serialHex = "01";
    std::time_t referenceTime = 0;  // the validity offsets count from here; 0 = now
    long notBeforeOffset = -3600;   // seconds
    long notAfterOffset = 365L * 24 * 3600;
    std::optional<IcpPerson> icpPerson{};
    std::optional<IcpCompany> icpCompany{};
    int icpValueType = V_ASN1_OCTET_STRING;  // string type of the ICP otherName values
    std::vector<OtherName> otherNames{};
    std::string altNames{};          // OpenSSL's syntax: "email:a@b.example,DNS:b.example,IP:10.0.0.1"
    std::string keyUsage{};          // e.g. "critical,digitalSignature,nonRepudiation"
    std::string extendedKeyUsage{};  // e.g. "clientAuth,emailProtection,1.2.3.4"
    std::string basicConstraints{};  // e.g. "critical,CA:TRUE,pathlen:0"
    std::vector<RawExtension> rawExtensions{};
    const TestCertificate* issuer = nullptr;  // signs the certificate; nullptr = self-signed
};

KeyPtr MakeKey(KeyType type);
KeyPtr SharedKey(KeyType type);  // one key per type for the whole test run
// A public key read from a DER SubjectPublicKeyInfo (as `pkcs11-tool --read-object
// --type pubkey` writes it), to issue a certificate for a key made on a token.
KeyPtr PublicKeyFromDer(const Bytes& subjectPublicKeyInfo);
// A whole file's bytes.
Bytes ReadFileBytes(const std::string& path);

TestCertificate MakeCertificate(const CertificateOptions& options);

// The 51-character ICP-Brasil layout of a person record.
std::string IcpPersonValue(const IcpPerson& person);

std::string CertificatePem(const Bytes& der);
Bytes PrivateKeyDer(const KeyPtr& key);  // PKCS#8
std::string PrivateKeyPem(const KeyPtr& key);

// A PKCS#12 file holding key, certificate (left out when certificateDer is empty) and
// the CA certificates. Modern: AES-256 PBES2 with a SHA-256 MAC. Legacy: RC2-40 for the
// certificates, 3DES for the key, SHA-1 MAC (OpenSSL's "legacy" provider).
// password nullptr makes a file whose "no password" is the absent one; withMac false
// leaves the integrity MAC out (such files exist too).
Bytes MakePkcs12(const Bytes& certificateDer, const KeyPtr& key, const char* password, bool legacy = false,
                 const std::vector<Bytes>& caCertificates = {}, bool withMac = true);
inline Bytes MakePkcs12(const TestCertificate& certificate, const char* password, bool legacy = false,
                        const std::vector<Bytes>& caCertificates = {}, bool withMac = true) {
    return MakePkcs12(certificate.der, certificate.key, password, legacy, caCertificates, withMac);
}

// Where a PKCS#12 file asks for rounds of key derivation.
enum class Pkcs12Count {
    Mac,                    // the MAC's iteration count
    CertificateSafe,        // the encrypted safe of the certificate
    KeyBag,                 // the shrouded key bag, in a safe of its own that is not encrypted
    KeyBagInEncryptedSafe,  // the shrouded key bag, inside the encrypted safe beside the certificate
};

// A PKCS#12 file of the certificate and its key, laid out as MakePkcs12's (but for
// KeyBagInEncryptedSafe), whose iteration count at `where` reads `rounds`. The file is
// made with 2048 rounds everywhere and the count written afterwards, so no derivation of
// `rounds` runs here; with another count the part it protects no longer opens. The MAC,
// unless it is `where`, is computed over the file as written. rounds 2048 gives a file
// that opens.
Bytes MakePkcs12WithCount(const TestCertificate& certificate, const char* password, bool legacy, Pkcs12Count where,
                          std::int64_t rounds, bool withMac = true);
// The same with a count at each of several places (KeyBag and KeyBagInEncryptedSafe do not
// go together).
Bytes MakePkcs12WithCounts(const TestCertificate& certificate, const char* password, bool legacy,
                           const std::vector<std::pair<Pkcs12Count, std::int64_t>>& counts, bool withMac = true);

// A PKCS#12 file without a MAC whose only safe is not encrypted and holds the certificate
// and the key in a shrouded bag under PBES2 with scrypt (AES-256-CBC). The key is encrypted
// with N = 2^10, r = 8, p = 1 and the parameters written afterwards read n, r, p: no
// derivation of that cost runs here, and other parameters no longer open the key.
Bytes MakePkcs12WithScryptKey(const TestCertificate& certificate, const char* password, std::uint64_t n,
                              std::uint64_t r, std::uint64_t p);

// The certificate with the first occurrence of `from` inside its TBSCertificate replaced
// by `to` (of any length), the lengths of the TBSCertificate and the Certificate written
// anew. The signature is left as it was.
Bytes ReplaceInTbs(const Bytes& certificateDer, const Bytes& from, const Bytes& to);

// Replaces every occurrence of one byte sequence (e.g. an algorithm's OID) with another
// of the same length.
Bytes ReplaceAll(Bytes data, const Bytes& from, const Bytes& to);

Bytes ToBytes(const std::string& text);

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string Write(const std::string& name, const Bytes& bytes) const;

private:
    std::string m_path;
};

// Writes bytes to dir/name and returns that path.
std::string WriteFile(const std::string& dir, const std::string& name, const Bytes& bytes);

}  // namespace testpki
