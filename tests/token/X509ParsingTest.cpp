// SPDX-License-Identifier: Apache-2.0
// Reading the files a person imports: certificate files (DER, PEM) and PKCS#12 files,
// made at test time, and the refusals for everything else.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include "tests/support/TestPki.h"
#include "x509/CertificateFile.h"
#include "x509/Pkcs12File.h"

namespace {

using testpki::CertificateOptions;
using testpki::KeyType;
using testpki::MakeCertificate;
using testpki::MakePkcs12;
using testpki::TempDir;
using testpki::TestCertificate;
using testpki::ToBytes;

// Sizes the buffer for the largest digest, then shrinks it to what EVP_Digest wrote, which is 20
// bytes for SHA-1.
Bytes Sha1(const std::uint8_t* data, std::size_t length) {
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    EVP_Digest(data, length, digest.data(), &size, EVP_sha1(), nullptr);
    digest.resize(size);
    return digest;
}

// The key id as other PKCS#11 software computes it, from the test's own key.
Bytes ExpectedKeyId(const testpki::KeyPtr& key) {
    // RSA: SHA-1 of the modulus as big-endian bytes. BN_bn2bin writes no leading zero, so this is
    // the minimal encoding.
    if (EVP_PKEY_is_a(key.get(), "RSA")) {
        BIGNUM* modulus = nullptr;
        EXPECT_EQ(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_N, &modulus), 1);
        Bytes bytes(static_cast<std::size_t>(BN_num_bytes(modulus)));
        BN_bn2bin(modulus, bytes.data());
        BN_free(modulus);
        return Sha1(bytes.data(), bytes.size());
    }
    if (EVP_PKEY_is_a(key.get(), "ED25519")) {  // other key types: the raw public key bits
        // An Ed25519 public key is exactly 32 raw bytes, and length returns how many were written.
        Bytes raw(32);
        std::size_t length = raw.size();
        EXPECT_EQ(EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &length), 1);
        return Sha1(raw.data(), length);
    }
    // EC: SHA-1 of the whole encoded point, including its leading 0x04 format byte.
    unsigned char* point = nullptr;
    const std::size_t length = EVP_PKEY_get1_encoded_public_key(key.get(), &point);  // uncompressed by default
    if (point == nullptr) {
        ADD_FAILURE() << "no EC point";
        return {};
    }
    EXPECT_EQ(point[0], 0x04);
    Bytes id = Sha1(point, length);
    OPENSSL_free(point);
    return id;
}

// The caller must keep length at or below bytes.size().
Bytes Cut(const Bytes& bytes, std::size_t length) { return Bytes(bytes.begin(), bytes.begin() + length); }

// first is taken by value so the second part can be appended to it in place and the result
// returned.
Bytes Concat(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Random filler. length must be at least 1 because the first byte is overwritten. RAND_bytes takes
// an int length, so sizes must fit in one.
Bytes RandomBytes(std::size_t length) {
    Bytes bytes(length);
    RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
    bytes[0] = 0x5A;  // not a SEQUENCE, not '-'
    return bytes;
}

// ---- Reading input files -----------------------------------------------------------

class InputFileTest : public ::testing::Test {
protected:
    // ftruncate sets the size without writing data, so files at, just past and far past
    // kMaxInputFileSize, even 1 TiB, cost almost no disk space. The size limit can therefore be
    // tested at its edge.
    std::string MakeSparse(const std::string& name, off_t size) {
        const std::string path = m_dir.path() + "/" + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return path;
    }

    TempDir m_dir;
};

// Symbolic links are followed and judged by their target. The limit itself is accepted while one
// byte more is TooLarge, so the bound is inclusive. A FIFO and /dev/null are refused as not
// regular. A missing file is Unreadable, not NotRegularFile.
TEST_F(InputFileTest, RefusesWhatIsNotAReadableRegularFileOfAcceptableSize) {
    const std::string regular = m_dir.Write("a.cer", ToBytes("abc"));
    const std::string directory = m_dir.path() + "/dir";
    std::filesystem::create_directory(directory);
    const std::string fifo = m_dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string linkToRegular = m_dir.path() + "/link.cer";
    std::filesystem::create_symlink(regular, linkToRegular);
    const std::string linkToDirectory = m_dir.path() + "/linkdir";
    std::filesystem::create_directory_symlink(directory, linkToDirectory);

    struct Case {
        std::string path;
        FileError expected;
    };
    const Case cases[] = {
        {regular, FileError::None},
        {linkToRegular, FileError::None},
        {MakeSparse("limit.bin", static_cast<off_t>(kMaxInputFileSize)), FileError::None},
        {m_dir.path() + "/missing.cer", FileError::Unreadable},
        {directory, FileError::NotRegularFile},
        {linkToDirectory, FileError::NotRegularFile},
        {fifo, FileError::NotRegularFile},  // must not wait for a writer
        {"/dev/null", FileError::NotRegularFile},
        {m_dir.Write("empty.cer", {}), FileError::Empty},
        {MakeSparse("huge.bin", static_cast<off_t>(kMaxInputFileSize) + 1), FileError::TooLarge},
        {MakeSparse("enormous.bin", off_t{1} << 40), FileError::TooLarge},
    };
    for (const Case& c : cases) {
        // 0xEE is a sentinel: on any refusal ReadInputFile must leave the output exactly as it
        // was.
        Bytes data{0xEE};
        EXPECT_EQ(ReadInputFile(c.path, data), c.expected) << c.path;
        if (c.expected != FileError::None) {
            EXPECT_EQ(data, Bytes{0xEE}) << "output touched for " << c.path;
        }
    }
}

TEST_F(InputFileTest, ReadsTheWholeFile) {
    // 100000 random bytes compared whole, so a short or partial read would show as a mismatch.
    const Bytes content = RandomBytes(100000);
    Bytes data;
    ASSERT_EQ(ReadInputFile(m_dir.Write("big.bin", content), data), FileError::None);
    EXPECT_EQ(data, content);
}

// ---- Certificates ---------------------------------------------------------------------

TEST(CertificateParsingTest, AcceptsDerAndPemOfEachKeyType) {
    // The CA exists only so that each certificate has a different issuer. Its parsed subject
    // becomes the expected issuer bytes.
    const TestCertificate ca = MakeCertificate(
        {.keyType = KeyType::Rsa2048, .commonName = "AC Teste", .basicConstraints = "critical,CA:TRUE"});
    for (const KeyType type : {KeyType::Rsa2048, KeyType::EcP256, KeyType::EcP384, KeyType::Ed25519}) {
        const TestCertificate certificate = MakeCertificate({.keyType = type,
                                                             .commonName = "João da Silva Ação",
                                                             .extraSubject = {{"O", "ICP-Brasil"}, {"C", "BR"}},
                                                             .serialHex = "00FF0102",
                                                             .issuer = &ca});
        const std::string pem = testpki::CertificatePem(certificate.der);
        // Every form must give the same certificate: bare DER, bare PEM, PEM with text around it,
        // and PEM after a private key block.
        const Bytes inputs[] = {
            certificate.der, ToBytes(pem),
            ToBytes("Bag Attributes\n    friendlyName: Teste\nsubject=CN = x\n" + pem + "\ntrailing words\n"),
            ToBytes(testpki::PrivateKeyPem(certificate.key) + pem),  // a key block beside it is ignored
        };
        ParsedCertificate issuer;
        ASSERT_EQ(ParseCertificate(ca.der, issuer), FileError::None);
        for (const Bytes& input : inputs) {
            SCOPED_TRACE(static_cast<int>(type));
            ParsedCertificate parsed;
            ASSERT_EQ(ParseCertificate(input, parsed), FileError::None);
            EXPECT_EQ(parsed.der, certificate.der);
            EXPECT_EQ(parsed.commonName, "João da Silva Ação");
            // serialNumber is the whole DER INTEGER element. The value 0xFF0102 has its top bit
            // set, so DER keeps a leading 00 byte to stay positive. That gives tag 0x02, length 4,
            // and content 00 FF 01 02.
            EXPECT_EQ(parsed.serialNumber, (Bytes{0x02, 0x04, 0x00, 0xFF, 0x01, 0x02}));
            EXPECT_EQ(parsed.issuer, issuer.subject);
            EXPECT_NE(parsed.subject, parsed.issuer);
            // 0x30 is the SEQUENCE tag, so subject holds the whole Name element, not just its
            // content.
            EXPECT_EQ(parsed.subject.front(), 0x30);
            // The key id must match the SHA-1 computed here, independently of the parser.
            EXPECT_EQ(parsed.keyId, ExpectedKeyId(certificate.key));
        }
    }
}

// Exactly one certificate, and nothing else, is accepted. A trailing byte, a second certificate, a
// truncation or a key all give NotCertificate. A PKCS#12 file is also just NotCertificate here.
// The commonName sentinel checks that no output is written on refusal.
TEST(CertificateParsingTest, RefusesWhatIsNotExactlyOneCertificate) {
    const TestCertificate certificate = MakeCertificate({});
    const TestCertificate other = MakeCertificate({.commonName = "Outro"});
    const std::string pem = testpki::CertificatePem(certificate.der);
    std::string brokenPem = pem;
    brokenPem[40] = brokenPem[40] == 'A' ? 'B' : 'A';  // still base64, no longer the certificate
    struct Case {
        const char* what;
        Bytes input;
        FileError expected;
    };
    const Case cases[] = {
        {"empty", {}, FileError::Empty},
        {"random bytes", RandomBytes(700), FileError::NotCertificate},
        {"private key, DER", testpki::PrivateKeyDer(certificate.key), FileError::NotCertificate},
        {"private key, PEM", ToBytes(testpki::PrivateKeyPem(certificate.key)), FileError::NotCertificate},
        {"PKCS#12", MakePkcs12(certificate, "senha"), FileError::NotCertificate},
        {"DER with a trailing byte", Concat(certificate.der, {0x00}), FileError::NotCertificate},
        {"two DER certificates", Concat(certificate.der, other.der), FileError::NotCertificate},
        {"truncated DER", Cut(certificate.der, certificate.der.size() - 1), FileError::NotCertificate},
        {"DER header only", Cut(certificate.der, 4), FileError::NotCertificate},
        {"two PEM certificates", ToBytes(pem + testpki::CertificatePem(other.der)), FileError::NotCertificate},
        {"PEM without its end line", ToBytes(pem.substr(0, pem.size() - 26)), FileError::NotCertificate},
        {"PEM with damaged content", ToBytes(brokenPem), FileError::NotCertificate},
        {"PEM of a key only", ToBytes(testpki::PrivateKeyPem(certificate.key)), FileError::NotCertificate},
        {"text", ToBytes("-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n"), FileError::NotCertificate},
    };
    for (const Case& c : cases) {
        ParsedCertificate parsed;
        parsed.commonName = "untouched";
        EXPECT_EQ(ParseCertificate(c.input, parsed), c.expected) << c.what;
        EXPECT_EQ(parsed.commonName, "untouched") << c.what;
    }
}

// Decodes the certificate with OpenSSL and re-encodes its subject or issuer Name. It returns empty
// bytes if decoding fails, and std::max keeps the result empty when i2d_X509_NAME fails.
Bytes NameDer(const Bytes& certificateDer, bool subject) {
    const unsigned char* cursor = certificateDer.data();
    X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(certificateDer.size()));
    if (certificate == nullptr) return {};
    const X509_NAME* name = subject ? X509_get_subject_name(certificate) : X509_get_issuer_name(certificate);
    unsigned char* der = nullptr;
    const int length = i2d_X509_NAME(name, &der);
    Bytes bytes(der, der + std::max(length, 0));
    OPENSSL_free(der);
    X509_free(certificate);
    return bytes;
}

TEST(CertificateParsingTest, RefusesSubjectsAndIssuersThatAreNotDer) {
    // CKA_SUBJECT and CKA_ISSUER are the certificate's own Name bytes, which must be DER.
    const TestCertificate ca = MakeCertificate({.commonName = "AC Teste"});
    const TestCertificate certificate =
        MakeCertificate({.commonName = "Maria", .extraSubject = {{"O", "Empresa"}}, .issuer = &ca});
    // One RDN of CN=Ana and O=Emp: DER sorts the SET OF, CN (2.5.4.3) before O (2.5.4.10).
    const Bytes commonName = {0x30, 0x0A, 0x06, 0x03, 0x55, 0x04, 0x03, 0x0C, 0x03, 'A', 'n', 'a'};
    const Bytes organization = {0x30, 0x0A, 0x06, 0x03, 0x55, 0x04, 0x0A, 0x0C, 0x03, 'E', 'm', 'p'};
    const Bytes sortedRdn = Concat(Concat({0x30, 0x1A, 0x31, 0x18}, commonName), organization);
    const Bytes unsortedRdn = Concat(Concat({0x30, 0x1A, 0x31, 0x18}, organization), commonName);
    for (const bool subject : {true, false}) {
        const Bytes name = NameDer(certificate.der, subject);
        // The variants below rebuild the header from name[1], which is only the content length
        // when the length is in short form and below 0x80.
        ASSERT_TRUE(name.size() > 2 && name[0] == 0x30 && name[1] == name.size() - 2);  // short form length
        const Bytes content(name.begin() + 2, name.end());
        struct Case {
            const char* what;
            Bytes name;
            FileError expected;
        };
        // Each variant keeps the same Name content and changes only its encoding. A long-form
        // length that fits in short form, or an indefinite length, is valid BER but not DER. All
        // such variants must be refused because the stored Name bytes must be DER.
        const Case cases[] = {
            {"as made", name, FileError::None},
            {"SEQUENCE tag without the constructed bit", Concat({0x10, name[1]}, content), FileError::NotCertificate},
            {"long form length", Concat({0x30, 0x81, name[1]}, content), FileError::NotCertificate},
            {"indefinite length", Concat(Concat({0x30, 0x80}, content), {0x00, 0x00}), FileError::NotCertificate},
            {"multi-valued RDN in DER order", sortedRdn, FileError::None},
            {"multi-valued RDN out of DER order", unsortedRdn, FileError::NotCertificate},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(subject ? "subject: " : "issuer: ") + c.what);
            const Bytes der = testpki::ReplaceInTbs(certificate.der, name, c.name);
            // Guards the test itself: OpenSSL must report the altered Name exactly, so the parser
            // really sees the variant bytes.
            ASSERT_EQ(NameDer(der, subject), c.name) << "OpenSSL no longer reads the Name as written";
            ParsedCertificate parsed;
            parsed.commonName = "untouched";
            EXPECT_EQ(ParseCertificate(der, parsed), c.expected);
            EXPECT_EQ(ParseCertificate(ToBytes(testpki::CertificatePem(der)), parsed), c.expected);
            if (c.expected != FileError::None) {
                EXPECT_EQ(parsed.commonName, "untouched");
                continue;
            }
            // On success the stored subject or issuer must be the Name bytes as written, so an
            // accepted sorted RDN is kept unchanged.
            EXPECT_EQ(subject ? parsed.subject : parsed.issuer, c.name);
        }
    }
    // In a PKCS#12 file the same certificate makes the file damaged.
    const Bytes subject = NameDer(certificate.der, true);
    Bytes notDer = subject;
    notDer[0] = 0x10;
    const Bytes p12 = MakePkcs12(testpki::ReplaceInTbs(certificate.der, subject, notDer), certificate.key, "pw");
    Pkcs12Contents contents;
    EXPECT_EQ(ParsePkcs12(p12, "pw", contents), FileError::Damaged);
}

// The content of the DER element at the start of data, and how many bytes the element takes.
Bytes ContentOf(const Bytes& data, std::size_t& elementSize) {
    std::size_t header = 2;
    std::size_t length = data[1];
    if (data[1] > 0x80) {
        length = 0;
        for (std::size_t k = 0; k < (data[1] & 0x7Fu); ++k) length = (length << 8) | data[2 + k];
        header += data[1] & 0x7Fu;
    }
    elementSize = header + length;
    return Bytes(data.begin() + static_cast<long>(header), data.begin() + static_cast<long>(elementSize));
}

// Short form below 0x80, one length byte after 0x81 below 0x100, and otherwise two bytes after
// 0x82. content must stay under 65536 bytes.
Bytes Sequence(const Bytes& content) {  // DER, long form for what needs it
    const std::size_t n = content.size();
    Bytes header = {0x30};
    if (n < 0x80)
        header.push_back(static_cast<std::uint8_t>(n));
    else if (n < 0x100)
        header.insert(header.end(), {0x81, static_cast<std::uint8_t>(n)});
    else
        header.insert(header.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    return Concat(header, content);
}

// BER indefinite length: 0x80 in place of a length, with the end-of-contents octets 00 00 after
// the content.
Bytes IndefiniteSequence(const Bytes& content) { return Concat(Concat({0x30, 0x80}, content), {0x00, 0x00}); }

TEST(CertificateParsingTest, BerCertificatesAreReadAsTheirDer) {
    // What a token stores, and every attribute taken from it, is the DER form.
    const TestCertificate certificate = MakeCertificate({.commonName = "Ber"});
    ParsedCertificate fromDer;
    ASSERT_EQ(ParseCertificate(certificate.der, fromDer), FileError::None);
    std::size_t size = 0;
    // content is the inside of the certificate SEQUENCE, and tbsContent is the inside of its first
    // element, the signed part. size becomes that element's full length, so afterTbs holds what
    // follows it.
    const Bytes content = ContentOf(certificate.der, size);
    const Bytes tbsContent = ContentOf(content, size);
    const Bytes afterTbs(content.begin() + static_cast<long>(size), content.end());
    // The low two bytes of the content length, big-endian, used after two zero bytes in a
    // four-byte long form that DER would not use.
    const Bytes n = {static_cast<std::uint8_t>(content.size() >> 8), static_cast<std::uint8_t>(content.size())};
    struct Case {
        const char* what;
        Bytes input;
        FileError expected;
    };
    // BER on the outer SEQUENCE is accepted and stored as the certificate's DER. BER inside the
    // signed part is refused, because the signature covers those exact bytes.
    const Case cases[] = {
        {"indefinite length", IndefiniteSequence(content), FileError::None},
        {"long form longer than needed", Concat({0x30, 0x84, 0x00, 0x00, n[0], n[1]}, content), FileError::None},
        // The signature covers the signed part's bytes: no DER form of it would still verify.
        {"signed part of indefinite length", Sequence(Concat(IndefiniteSequence(tbsContent), afterTbs)),
         FileError::NotCertificate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each input is tried both as raw bytes and wrapped in PEM, and both must agree.
        for (const bool pem : {false, true}) {
            ParsedCertificate parsed;
            const Bytes input = pem ? ToBytes(testpki::CertificatePem(c.input)) : c.input;
            ASSERT_EQ(ParseCertificate(input, parsed), c.expected);
            if (c.expected != FileError::None) continue;
            // The DER form must equal the original, and every field must match what the DER input
            // gave.
            EXPECT_EQ(parsed.der, certificate.der);
            EXPECT_EQ(parsed.subject, fromDer.subject);
            EXPECT_EQ(parsed.issuer, fromDer.issuer);
            EXPECT_EQ(parsed.serialNumber, fromDer.serialNumber);
            EXPECT_EQ(parsed.keyId, fromDer.keyId);
        }
    }
}

// A subject with no CN gives an empty commonName rather than a refusal.
TEST(CertificateParsingTest, CommonNameIsEmptyWithoutOne) {
    ParsedCertificate parsed;
    ASSERT_EQ(ParseCertificate(MakeCertificate({.commonName = "", .extraSubject = {{"O", "Org"}}}).der, parsed),
              FileError::None);
    EXPECT_EQ(parsed.commonName, "");
}

// ReadCertificateFile passes on both ReadInputFile errors, such as a directory, and
// ParseCertificate errors, such as a key file.
TEST(CertificateParsingTest, ReadsCertificateFilesAndPassesOnFileErrors) {
    TempDir dir;
    const TestCertificate certificate = MakeCertificate({});
    ParsedCertificate parsed;
    EXPECT_EQ(ReadCertificateFile(dir.Write("a.cer", certificate.der), parsed), FileError::None);
    EXPECT_EQ(parsed.der, certificate.der);
    EXPECT_EQ(ReadCertificateFile(dir.path(), parsed), FileError::NotRegularFile);
    EXPECT_EQ(ReadCertificateFile(dir.Write("k.cer", testpki::PrivateKeyDer(certificate.key)), parsed),
              FileError::NotCertificate);
}

// ---- PKCS#12 -----------------------------------------------------------------------------

void ExpectRsaPartsConsistent(const KeyMaterial& key) {
    // BN_bin2bn reads the bytes as an unsigned big-endian number.
    auto number = [](const auto& bytes) { return BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr); };
    BIGNUM* n = number(key.modulus);
    BIGNUM* p = number(key.prime1);
    BIGNUM* q = number(key.prime2);
    BIGNUM* product = BN_new();
    BN_CTX* context = BN_CTX_new();
    BN_mul(product, p, q, context);
    EXPECT_EQ(BN_cmp(product, n), 0) << "p * q != n";
    for (BIGNUM* value : {n, p, q, product}) BN_free(value);
    BN_CTX_free(context);
    EXPECT_EQ(key.publicExponent, (Bytes{0x01, 0x00, 0x01}));
    for (const SecureBytes* part : {&key.privateExponent, &key.exponent1, &key.exponent2, &key.coefficient}) {
        ASSERT_FALSE(part->empty());
        EXPECT_NE(part->front(), 0) << "leading zero";
    }
}

// legacy is passed to MakePkcs12 and selects its legacy layout. openPassword is what the parser is
// given, which may differ from makePassword.
struct Pkcs12Case {
    const char* what;
    KeyType keyType;
    const char* makePassword;  // nullptr: the file has no password at all
    const char* openPassword;
    bool legacy;
};

class Pkcs12OpenTest : public ::testing::TestWithParam<Pkcs12Case> {};

// The key id from the PKCS#12 file must equal both the certificate's key id and the one computed
// here. The two paths must agree so the token can pair key and certificate.
TEST_P(Pkcs12OpenTest, ExtractsKeyAndCertificate) {
    const Pkcs12Case& c = GetParam();
    const TestCertificate certificate = MakeCertificate({.keyType = c.keyType, .commonName = "Maria"});
    Pkcs12Contents contents;
    ASSERT_EQ(ParsePkcs12(MakePkcs12(certificate, c.makePassword, c.legacy), c.openPassword, contents),
              FileError::None);
    EXPECT_EQ(contents.certificate.der, certificate.der);
    EXPECT_EQ(contents.certificate.commonName, "Maria");
    EXPECT_TRUE(contents.caCertificates.empty());
    const KeyMaterial& key = contents.key;
    EXPECT_EQ(key.keyId, contents.certificate.keyId);
    EXPECT_EQ(key.keyId, ExpectedKeyId(certificate.key));
    if (c.keyType == KeyType::Rsa2048) {
        EXPECT_EQ(key.type, KeyMaterial::Type::Rsa);
        EXPECT_EQ(key.bits, 2048);
        EXPECT_EQ(key.modulus.size(), 256u);
        ExpectRsaPartsConsistent(key);
        return;
    }
    const bool p256 = c.keyType == KeyType::EcP256;
    const std::size_t field = p256 ? 32 : 48;
    EXPECT_EQ(key.type, KeyMaterial::Type::Ec);
    EXPECT_EQ(key.bits, p256 ? 256 : 384);
    EXPECT_EQ(key.ecParams, p256 ? (Bytes{0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07})
                                 : (Bytes{0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x22}));
    // ecPoint is a DER OCTET STRING around the uncompressed point: 2 header bytes, the 0x04 format
    // byte, then x and y. For P-256 that is 2 + 1 + 64 = 67 bytes, with 65 as the length byte.
    ASSERT_EQ(key.ecPoint.size(), 2 + 1 + 2 * field);
    EXPECT_EQ(key.ecPoint[0], 0x04);  // OCTET STRING
    EXPECT_EQ(key.ecPoint[1], 1 + 2 * field);
    EXPECT_EQ(key.ecPoint[2], 0x04);  // uncompressed point
    // The key id hashes the point without the OCTET STRING header, the same bytes ExpectedKeyId
    // hashes.
    EXPECT_EQ(Sha1(key.ecPoint.data() + 2, key.ecPoint.size() - 2), key.keyId);
    // The private value is padded to the field size, 32 or 48 bytes.
    EXPECT_EQ(key.ecPrivateValue.size(), field);
}

// The name comes from each case's what. The cases cover UTF-8 passwords with non-ASCII text and
// the three password states: a string, an empty string and nullptr. For files with no password or
// an empty one, nullptr and "" open alike.
INSTANTIATE_TEST_SUITE_P(
    Files, Pkcs12OpenTest,
    ::testing::Values(Pkcs12Case{"Rsa", KeyType::Rsa2048, "senha forte", "senha forte", false},
                      Pkcs12Case{"RsaLegacy", KeyType::Rsa2048, "senha", "senha", true},
                      Pkcs12Case{"P256", KeyType::EcP256, "s3nh@", "s3nh@", false},
                      Pkcs12Case{"P256LegacyEmptyPassword", KeyType::EcP256, "", "", true},
                      Pkcs12Case{"P384", KeyType::EcP384, "ção", "ção", false},
                      // The dialog's Windows-1252 text of the same password opens it too.
                      Pkcs12Case{"RsaWindows1252Password", KeyType::Rsa2048, "ção€", "\xE7\xE3o\x80", true},
                      Pkcs12Case{"P384EmptyPassword", KeyType::EcP384, "", "", false},
                      Pkcs12Case{"NoPasswordOpenedWithEmpty", KeyType::EcP256, nullptr, "", false},
                      Pkcs12Case{"NoPasswordOpenedWithNull", KeyType::Rsa2048, nullptr, nullptr, true},
                      Pkcs12Case{"EmptyPasswordOpenedWithNull", KeyType::EcP384, "", nullptr, false}),
    [](const ::testing::TestParamInfo<Pkcs12Case>& param) { return std::string(param.param.what); });

// BN_num_bytes below 32 means the value has at least one leading zero byte. The parser must pad it
// back to 32. With about 1/256 chance per key, 4000 tries all miss with odds of about e^-15.6,
// roughly 1.6e-7.
TEST(Pkcs12Test, PrivateValuesKeepTheirLeadingZeros) {
    // About one P-256 key in 256 has a private value below 2^248: look for one.
    for (int attempt = 0; attempt < 4000; ++attempt) {
        const testpki::KeyPtr key = testpki::MakeKey(KeyType::EcP256);
        BIGNUM* secret = nullptr;
        ASSERT_EQ(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &secret), 1);
        const int bytes = BN_num_bytes(secret);
        // BN_clear_free wipes the private value before freeing it.
        BN_clear_free(secret);
        if (bytes == 32) continue;
        const TestCertificate certificate = MakeCertificate({.key = key});
        Pkcs12Contents contents;
        ASSERT_EQ(ParsePkcs12(MakePkcs12(certificate, "x"), "x", contents), FileError::None);
        ASSERT_EQ(contents.key.ecPrivateValue.size(), 32u);
        EXPECT_EQ(contents.key.ecPrivateValue[0], 0);
        return;
    }
    FAIL() << "no short private value found";
}

// The root and intermediate CA certificates must both appear in caCertificates, and the user
// certificate must stay separate. Their order is not fixed, so the names are sorted before
// comparing.
TEST(Pkcs12Test, KeepsTheCaCertificates) {
    const TestCertificate root =
        MakeCertificate({.keyType = KeyType::Rsa2048, .commonName = "AC Raiz", .basicConstraints = "critical,CA:TRUE"});
    const TestCertificate intermediate = MakeCertificate({.keyType = KeyType::EcP384,
                                                          .commonName = "AC Intermediaria",
                                                          .basicConstraints = "critical,CA:TRUE,pathlen:0",
                                                          .issuer = &root});
    const TestCertificate user =
        MakeCertificate({.keyType = KeyType::EcP256, .commonName = "Usuario", .issuer = &intermediate});
    for (const bool legacy : {false, true}) {
        Pkcs12Contents contents;
        ASSERT_EQ(ParsePkcs12(MakePkcs12(user, "pw", legacy, {intermediate.der, root.der}), "pw", contents),
                  FileError::None);
        EXPECT_EQ(contents.certificate.der, user.der);
        std::vector<std::string> names;
        for (const ParsedCertificate& ca : contents.caCertificates) names.push_back(ca.commonName);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"AC Intermediaria", "AC Raiz"}));
    }
}

// Password mismatches are WrongPassword, including empty or null for a protected file and any
// password for an unprotected one. Broken structure is Damaged, including a key whose certificate
// belongs to another key, or no certificate at all. Key types the parser does not take are
// Unsupported. bits = -7 checks that nothing is written on failure.
TEST(Pkcs12Test, MapsFailures) {
    const TestCertificate rsa = MakeCertificate({.keyType = KeyType::Rsa2048});
    const TestCertificate ec = MakeCertificate({.keyType = KeyType::EcP256});
    const Bytes modern = MakePkcs12(rsa, "certa");
    const Bytes legacy = MakePkcs12(ec, "certa", true);
    const Bytes withoutPassword = MakePkcs12(ec, nullptr);
    const TestCertificate p521 = MakeCertificate({.keyType = KeyType::EcP521});
    const TestCertificate ed25519 = MakeCertificate({.keyType = KeyType::Ed25519});
    // A key with someone else's certificate: the file holds no certificate of the key.
    const Bytes foreignCertificate = MakePkcs12({}, testpki::MakeKey(KeyType::EcP256), "pw", false, {ec.der});
    const Bytes keyOnly = MakePkcs12({}, ec.key, "pw");
    struct Case {
        const char* what;
        Bytes file;
        const char* password;
        FileError expected;
    };
    const Case cases[] = {
        {"wrong password", modern, "errada", FileError::WrongPassword},
        {"wrong password, legacy", legacy, "errada", FileError::WrongPassword},
        {"wrong password, not ASCII", modern, "certa\xE7", FileError::WrongPassword},
        {"empty password for a protected file", modern, "", FileError::WrongPassword},
        {"no password for a protected file", legacy, nullptr, FileError::WrongPassword},
        {"a password for a file without one", withoutPassword, "algo", FileError::WrongPassword},
        {"truncated to half", Cut(modern, modern.size() / 2), "certa", FileError::Damaged},
        {"truncated by one byte", Cut(legacy, legacy.size() - 1), "certa", FileError::Damaged},
        {"header only", Cut(modern, 8), "certa", FileError::Damaged},
        {"random bytes", RandomBytes(3000), "certa", FileError::Damaged},
        {"a certificate", rsa.der, "certa", FileError::Damaged},
        {"empty", {}, "certa", FileError::Empty},
        {"P-521 key", MakePkcs12(p521, "pw"), "pw", FileError::Unsupported},
        {"Ed25519 key", MakePkcs12(ed25519, "pw"), "pw", FileError::Unsupported},
        {"certificate of another key", foreignCertificate, "pw", FileError::Damaged},
        {"key without certificate", keyOnly, "pw", FileError::Damaged},
    };
    for (const Case& c : cases) {
        Pkcs12Contents contents;
        contents.key.bits = -7;
        EXPECT_EQ(ParsePkcs12(c.file, c.password, contents), c.expected) << c.what;
        EXPECT_EQ(contents.key.bits, -7) << "output touched: " << c.what;
    }
}

// The cipher OID is swapped in a file without a MAC, so the changed algorithm reaches the
// decryption step instead of failing the MAC check first. ASSERT_NE proves the OID bytes were
// found and replaced.
TEST(Pkcs12Test, AlgorithmsWeLackAreUnsupported) {
    const TestCertificate certificate = MakeCertificate({.keyType = KeyType::EcP256});
    // aes-256-cbc (2.16.840.1.101.3.4.1.42) and sha256 (2.16.840.1.101.3.4.2.1) turned into
    // arcs no one has assigned (...1.127, ...2.127).
    const Bytes aes256 = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2A};
    const Bytes unknownCipher = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x7F};
    const Bytes sha256 = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
    const Bytes unknownDigest = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x7F};
    const Bytes withoutMac = MakePkcs12(certificate, "pw", false, {}, false);
    const Bytes withMac = MakePkcs12(certificate, "pw");
    ASSERT_NE(testpki::ReplaceAll(withoutMac, aes256, unknownCipher), withoutMac);
    Pkcs12Contents contents;
    EXPECT_EQ(ParsePkcs12(testpki::ReplaceAll(withoutMac, aes256, unknownCipher), "pw", contents),
              FileError::Unsupported);
    // A MAC whose digest we lack cannot be checked: that is not a wrong password.
    EXPECT_EQ(ParsePkcs12(testpki::ReplaceAll(withMac, sha256, unknownDigest), "pw", contents), FileError::Unsupported);
}

// With no MAC, a wrong password is still caught, as WrongPassword and not as a key. For a file
// made with an empty or no password, "" and nullptr both open it while "x" is refused.
TEST(Pkcs12Test, FilesWithoutMac) {
    const TestCertificate certificate = MakeCertificate({.keyType = KeyType::Rsa2048});
    for (const bool legacy : {false, true}) {
        const Bytes file = MakePkcs12(certificate, "pw", legacy, {}, false);
        Pkcs12Contents contents;
        EXPECT_EQ(ParsePkcs12(file, "pw", contents), FileError::None) << legacy;
        EXPECT_EQ(contents.certificate.der, certificate.der);
        EXPECT_EQ(ParsePkcs12(file, "other", contents), FileError::WrongPassword) << legacy;
        EXPECT_EQ(ParsePkcs12(file, "", contents), FileError::WrongPassword) << legacy;
    }
    for (const char* made : {"", static_cast<const char*>(nullptr)}) {
        const Bytes file = MakePkcs12(certificate, made, false, {}, false);
        for (const char* given : {"", static_cast<const char*>(nullptr)}) {
            Pkcs12Contents contents;
            EXPECT_EQ(ParsePkcs12(file, given, contents), FileError::None);
        }
        Pkcs12Contents contents;
        EXPECT_EQ(ParsePkcs12(file, "x", contents), FileError::WrongPassword);
    }
}

// Changes every byte but the version in turn, by XOR with 0x5A, and parses each copy. One of the
// three errors is accepted, never None. This takes as many parses as the file has bytes.
TEST(Pkcs12Test, NoChangedByteGoesUnnoticed) {
    // A change under the MAC reads as a wrong password (the two cannot be told apart),
    // a change of the structure as damage; never as a key. The version number alone
    // (30 82 LL LL 02 01 03) is read by no one and protected by nothing.
    const TestCertificate certificate = MakeCertificate({.keyType = KeyType::EcP256});
    const Bytes file = MakePkcs12(certificate, "pw");
    // 30 82 LL LL opens a SEQUENCE with a two-byte length, and 02 01 03 is an INTEGER of value 3.
    // Its value byte sits at index 6.
    ASSERT_EQ(Cut(file, 7), (Bytes{0x30, 0x82, file[2], file[3], 0x02, 0x01, 0x03}));
    const std::size_t version = 6;
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (i == version) continue;
        Bytes changed = file;
        changed[i] ^= 0x5A;
        Pkcs12Contents contents;
        const FileError result = ParsePkcs12(changed, "pw", contents);
        EXPECT_TRUE(result == FileError::Damaged || result == FileError::WrongPassword ||
                    result == FileError::Unsupported)
            << "byte " << i << " gave " << static_cast<int>(result);
    }
}

// Each case first opens the same layout with 2048 rounds, so the high count alone causes the
// refusal. The 500 ms limit and the untouched bits show the refusal comes before any key
// derivation.
TEST(Pkcs12Test, RefusesIterationCountsPastTheBoundBeforeDerivingAnyKey) {
    using testpki::Pkcs12Count;
    const TestCertificate certificate = MakeCertificate({.keyType = KeyType::EcP256});
    // Each count alone is past the budget of the whole file. 2^32 + 1 is 1 once cut down
    // to an int.
    constexpr std::int64_t kPastBound = 10'000'001;
    constexpr std::int64_t kPastInt = (std::int64_t{1} << 32) + 1;
    struct Case {
        const char* what;
        Pkcs12Count where;
        bool legacy;
        bool withMac;
        std::int64_t rounds;
    };
    const Case cases[] = {
        {"MAC, SHA-256", Pkcs12Count::Mac, false, true, kPastBound},
        {"MAC, SHA-1", Pkcs12Count::Mac, true, true, kPastBound},
        {"MAC, past an int", Pkcs12Count::Mac, false, true, kPastInt},
        {"certificate safe, PBKDF2", Pkcs12Count::CertificateSafe, false, true, kPastBound},
        {"certificate safe, PBKDF2, no MAC", Pkcs12Count::CertificateSafe, false, false, kPastBound},
        {"certificate safe, PBKDF2 past an int, no MAC", Pkcs12Count::CertificateSafe, false, false, kPastInt},
        {"certificate safe, RC2 PBE", Pkcs12Count::CertificateSafe, true, true, kPastBound},
        {"key bag, PBKDF2", Pkcs12Count::KeyBag, false, true, kPastBound},
        {"key bag, 3DES PBE, no MAC", Pkcs12Count::KeyBag, true, false, kPastBound},
        {"key bag inside the encrypted safe, PBKDF2", Pkcs12Count::KeyBagInEncryptedSafe, false, true, kPastBound},
        {"key bag inside the encrypted safe, 3DES PBE, no MAC", Pkcs12Count::KeyBagInEncryptedSafe, true, false,
         kPastBound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same layout with the count it was made with opens.
        Pkcs12Contents contents;
        ASSERT_EQ(ParsePkcs12(testpki::MakePkcs12WithCount(certificate, "pw", c.legacy, c.where, 2048, c.withMac), "pw",
                              contents),
                  FileError::None);
        EXPECT_EQ(contents.certificate.der, certificate.der);

        const Bytes file = testpki::MakePkcs12WithCount(certificate, "pw", c.legacy, c.where, c.rounds, c.withMac);
        Pkcs12Contents refused;
        refused.key.bits = -7;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ParsePkcs12(file, "pw", refused), FileError::Unsupported);
        // Ten million rounds take seconds; the refusal comes before any of them.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        EXPECT_EQ(refused.key.bits, -7);
    }
}

// The budget adds up across the file's derivations: MAC, certificate safe and key bag. scrypt is
// judged by N*r*p and by its memory, 128*r*N.
TEST(Pkcs12Test, RefusesFilesWhoseDerivationsTogetherPassTheBudget) {
    using testpki::Pkcs12Count;
    const TestCertificate certificate = MakeCertificate({.keyType = KeyType::EcP256});
    // 1.5 million rounds open on their own; three of them pass the budget of one password.
    constexpr std::int64_t kThird = 1'500'000;
    const Bytes counted = testpki::MakePkcs12WithCounts(
        certificate, "pw", false,
        {{Pkcs12Count::Mac, kThird}, {Pkcs12Count::CertificateSafe, kThird}, {Pkcs12Count::KeyBag, kThird}});
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        {"MAC, certificate safe and key bag together", counted},
        // 2^14 * 8 * 4096: minutes of scrypt in 16 MiB.
        {"scrypt key, N*r*p past the budget", testpki::MakePkcs12WithScryptKey(certificate, "pw", 1 << 14, 8, 4096)},
        // Cheap in rounds, but 128 * r * N is past 32 MiB.
        {"scrypt key, memory past the bound", testpki::MakePkcs12WithScryptKey(certificate, "pw", 1 << 18, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pkcs12Contents refused;
        refused.key.bits = -7;
        EXPECT_EQ(ParsePkcs12(c.file, "pw", refused), FileError::Unsupported);
        EXPECT_EQ(refused.key.bits, -7);
    }
    // The scrypt parameters the key was made with open it.
    Pkcs12Contents contents;
    // N = 2^10, r = 8, p = 1 needs 128 * 8 * 1024 = 1 MiB and 8192 for N*r*p, within both bounds.
    ASSERT_EQ(ParsePkcs12(testpki::MakePkcs12WithScryptKey(certificate, "pw", 1 << 10, 8, 1), "pw", contents),
              FileError::None);
    EXPECT_EQ(contents.certificate.der, certificate.der);
}

// ReadPkcs12File passes on file errors: a missing file is Unreadable and an empty one is Empty,
// before any password is used.
TEST(Pkcs12Test, ReadsFiles) {
    TempDir dir;
    const TestCertificate certificate = MakeCertificate({.keyType = KeyType::EcP384});
    Pkcs12Contents contents;
    EXPECT_EQ(ReadPkcs12File(dir.Write("id.p12", MakePkcs12(certificate, "pw", true)), "pw", contents),
              FileError::None);
    EXPECT_EQ(contents.certificate.der, certificate.der);
    EXPECT_EQ(ReadPkcs12File(dir.path() + "/none.p12", "pw", contents), FileError::Unreadable);
    EXPECT_EQ(ReadPkcs12File(dir.Write("empty.pfx", {}), "pw", contents), FileError::Empty);
}

}  // namespace
