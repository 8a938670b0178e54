// SPDX-License-Identifier: Apache-2.0
// TokImportCertificate and TokImportPkcs12: what lands on the token, as pkcs11-tool sees
// it; a key imported here signs, and OpenSSL verifies the signature with the
// certificate; every failure leaves the token's object list as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/support/KeyWitness.h"
#include "tests/support/TestPki.h"
#include "tests/token/TokenFixture.h"
#include "x509/CertificateFile.h"

namespace {

using testpki::KeyType;
using testpki::TestCertificate;

// Builds a self-signed certificate, or one signed by issuer when given, over a fresh key of the
// given type. A new key is made on each call, so two identities never share a public key or the
// key id derived from it.
TestCertificate Identity(KeyType type, const std::string& commonName, const std::string& serial,
                         const TestCertificate* issuer = nullptr) {
    testpki::CertificateOptions options;
    options.keyType = type;
    options.key = testpki::MakeKey(type);
    options.commonName = commonName;
    options.serialHex = serial;
    options.issuer = issuer;
    return testpki::MakeCertificate(options);
}

// Fixture for the import tests. Files are written into the token's directory, so they live as long
// as that directory does. m_files numbers the PKCS#12 files so that each Pfx call writes a new
// name: id-1.pfx, then id-2.pfx, and so on.
class Import : public TokenTest {
protected:
    std::string Write(const std::string& name, const testpki::Bytes& bytes) {
        return testpki::WriteFile(m_token.Dir(), name, bytes);
    }
    int ImportCertificate(const std::string& path) { return Library().TokImportCertificate(path.c_str()); }
    // Wraps the certificate and its key in a PKCS#12 file. The password defaults to "senha", with
    // no legacy encoding and no CA certificates unless the test passes some.
    std::string Pfx(const TestCertificate& certificate, const char* password = "senha", bool legacy = false,
                    const std::vector<testpki::Bytes>& authorities = {}) {
        return Write("id-" + std::to_string(++m_files) + ".pfx",
                     testpki::MakePkcs12(certificate, password, legacy, authorities));
    }
    int m_files = 0;
};

// One encoding of a certificate file. what names the test case, and pem selects the PEM text form
// over raw DER.
struct CertificateFormat {
    const char* what;
    bool pem;
};

class CertificateFormats : public Import, public ::testing::WithParamInterface<CertificateFormat> {};

// Both encodings must give the same result: one public object labelled with the subject's common
// name, carrying the key id that KeyIdHex derives from the certificate.
TEST_P(CertificateFormats, StoreAPublicCertificateNamedAfterItsSubject) {
    const TestCertificate certificate = Identity(KeyType::EcP256, "Ana Souza", "0A");
    const std::string path = GetParam().pem
                                 ? Write("ana.pem", testpki::ToBytes(testpki::CertificatePem(certificate.der)))
                                 : Write("ana.cer", certificate.der);
    // A result of 0 means success; the later checks read the token back through the library's
    // listing and through pkcs11-tool separately.
    ASSERT_EQ(ImportCertificate(path), 0);
    EXPECT_EQ(Certificates(), (std::vector<std::string>{"Ana Souza"}));
    // Public: pkcs11-tool sees it without logging in.
    const std::vector<ListedObject> listed = m_tool.ListObjects();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].kind, "Certificate");
    EXPECT_EQ(listed[0].label, "Ana Souza");
    EXPECT_EQ(listed[0].id, KeyIdHex(certificate.der));
}

// The third argument turns each case's what field into the test-name suffix, giving
// Formats/CertificateFormats.StoreAPublicCertificateNamedAfterItsSubject/der and /pem.
INSTANTIATE_TEST_SUITE_P(Formats, CertificateFormats,
                         ::testing::Values(CertificateFormat{"der", false}, CertificateFormat{"pem", true}),
                         [](const ::testing::TestParamInfo<CertificateFormat>& tested) {
                             return std::string(tested.param.what);
                         });

// Importing the same file twice still succeeds, but the second import finds the stored copy and
// adds nothing, so exactly one certificate is listed.
TEST_F(Import, SameCertificateIsNotStoredTwice) {
    const std::string path = Write("ana.cer", Identity(KeyType::EcP256, "Ana", "0B").der);
    ASSERT_EQ(ImportCertificate(path), 0);
    ASSERT_EQ(ImportCertificate(path), 0);
    EXPECT_EQ(CountListed(m_tool.ListObjects(), "Certificate"), 1);
}

TEST_F(Import, BerCertificateIsStoredAsItsDer) {
    const TestCertificate certificate = Identity(KeyType::EcP256, "Ana", "0D");
    // The outer SEQUENCE of indefinite length: the header 30 82 LL LL becomes 30 80, and
    // two zero bytes end it.
    ASSERT_EQ(certificate.der[1], 0x82);
    // The buffer keeps the DER size. The header shrinks from 4 bytes to 2, so for a DER of N bytes
    // the N-4 content bytes are copied to offset 2 and end at N-2. The last two bytes stay zero
    // and become the end-of-contents marker.
    testpki::Bytes ber(certificate.der.size(), 0x00);
    ber[0] = 0x30;
    ber[1] = 0x80;
    std::copy(certificate.der.begin() + 4, certificate.der.end(), ber.begin() + 2);
    // LastFailure is streamed so that a refusal shows the library's own reason in the test output.
    ASSERT_EQ(ImportCertificate(Write("ber.cer", ber)), 0) << Library().LastFailure();
    const std::string stored = m_token.Dir() + "/stored.der";
    ASSERT_EQ(m_tool.Run({"--read-object", "--type", "cert", "--label", "Ana", "-o", stored}).exitCode, 0);
    // The object read back must equal the DER bytes exactly. The library re-encodes what it stores
    // instead of keeping the BER bytes from the file.
    EXPECT_EQ(testpki::ReadFileBytes(stored), certificate.der);
    // Its issuer and serial number are the DER certificate's: importing that finds it there.
    ASSERT_EQ(ImportCertificate(Write("der.cer", certificate.der)), 0);
    EXPECT_EQ(CountListed(m_tool.ListObjects(), "Certificate"), 1);
}

// Each case pairs a common name holding terminal control sequences or control bytes with the label
// expected on the token. A name made only of a control sequence falls back to "Certificado".
TEST_F(Import, LabelsKeepNoControlCharacters) {
    // Other programs print labels on terminals: nothing of a name may act on one.
    struct Case {
        const char* commonName;
        const char* label;
    };
    const Case cases[] = {
        {"Ana\x1B[31mSouza\x1B[0m", "AnaSouza"},
        {"Bia\nSouza", "Bia Souza"},
        {"\x1B]0;titulo\x07"
         "Cleo",
         "Cleo"},
        {"Davi\xC2\x9B"
         "2JLima",
         "DaviLima"},
        {"Eva\x7F\x01", "Eva"},
        {"\x1B[2J", "Certificado"},
    };
    // serial counts up from 0x50, and %02X prints the values as 50, 51 and so on through 55. Each
    // certificate therefore gets a distinct serial and file name, so none is taken for a duplicate
    // of another.
    int serial = 0x50;
    for (const Case& c : cases) {
        // SCOPED_TRACE tags any failed assertion inside the loop with the label expected for that
        // case.
        SCOPED_TRACE(c.label);
        char serialHex[8];
        std::snprintf(serialHex, sizeof serialHex, "%02X", serial++);
        ASSERT_EQ(ImportCertificate(
                      Write(std::string(serialHex) + ".cer", Identity(KeyType::EcP256, c.commonName, serialHex).der)),
                  0);
    }
    // The name typed for a PKCS#12 file, with an escape the client's texts can carry.
    ASSERT_EQ(ImportPkcs12(Pfx(Identity(KeyType::EcP256, "Fabio", "5F")), UserPin(), "senha", "Fabio\\u{1B}[2J"), 0);
    std::vector<std::string> labels;
    for (const ListedObject& object : Listed()) labels.push_back(object.label);
    // Listed() gives no order the test relies on, so the labels are sorted before they are
    // compared.
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{"AnaSouza", "Bia Souza", "Certificado", "Cleo", "DaviLima", "Eva",
                                                "Fabio", "Fabio", "Fabio"}));
}

// pkcs11-tool stores the certificate's own public key under another label and under the id
// KeyIdHex derives. The imported certificate then finds that key on the token and takes its label
// instead of the subject name.
TEST_F(Import, CertificateTakesTheNameOfItsKeyOnTheToken) {
    const TestCertificate certificate = Identity(KeyType::EcP256, "Ana Souza", "0C");
    const std::string certificatePath = Write("ana.cer", certificate.der);
    const ProgramResult publicKey =
        RunProgram({"openssl", "x509", "-inform", "DER", "-in", certificatePath, "-pubkey", "-noout"});
    ASSERT_EQ(publicKey.exitCode, 0) << publicKey.output;
    const std::string keyPath = Write("ana-pub.pem", testpki::ToBytes(publicKey.output));
    ASSERT_EQ(m_tool
                  .Run({"--write-object", keyPath, "--type", "pubkey", "--label", "Chave da Ana", "--id",
                        KeyIdHex(certificate.der)})
                  .exitCode,
              0);
    ASSERT_EQ(ImportCertificate(certificatePath), 0);
    EXPECT_EQ(Certificates(), (std::vector<std::string>{"Chave da Ana"}));
}

// A key pair made on the token (its own id and label), a certificate issued later for
// its public key: the certificate joins the pair.
struct KeyOnTokenCase {
    const char* what;
    const char* keyType;    // pkcs11-tool's --key-type
    bool withoutPublicKey;  // only the private key stays on the token
    bool loggedIn;          // the library holds a login when the certificate comes
    // When true, the stored certificate must carry the pair's id 0102 and label. Otherwise it
    // keeps its own key id and subject name.
    bool paired;
};

class CertificateForATokenKey : public Import, public ::testing::WithParamInterface<KeyOnTokenCase> {};

// pkcs11-tool generates the pair on the token with id 0102. The public key is then read out so
// that a certificate can be issued for it outside the token.
TEST_P(CertificateForATokenKey, TakesTheKeysIdAndLabel) {
    const KeyOnTokenCase& c = GetParam();
    ASSERT_EQ(m_tool
                  .Run({"--keypairgen", "--key-type", c.keyType, "--id", "0102", "--label", "Meu A3", "--login",
                        "--pin", UserPin()})
                  .exitCode,
              0);
    const std::string publicKeyPath = m_token.Dir() + "/pub.der";
    ASSERT_EQ(m_tool.Run({"--read-object", "--type", "pubkey", "--id", "0102", "-o", publicKeyPath}).exitCode, 0);
    // With the public key deleted, only the private key is left, and the last two cases differ
    // only in whether a login is held when the import runs.
    if (c.withoutPublicKey) {
        ASSERT_EQ(
            m_tool.Run({"--delete-object", "--type", "pubkey", "--id", "0102", "--login", "--pin", UserPin()}).exitCode,
            0);
    }
    const TestCertificate authority = Identity(KeyType::EcP256, "AC Teste", "50");
    testpki::CertificateOptions options;
    options.key = testpki::PublicKeyFromDer(testpki::ReadFileBytes(publicKeyPath));
    options.commonName = "Maria da Silva";
    options.serialHex = "51";
    options.issuer = &authority;
    const TestCertificate certificate = testpki::MakeCertificate(options);
    // Login makes the library hold a login. Under that login the private key is visible, so the
    // certificate can be matched to it.
    if (c.loggedIn) {
        ASSERT_EQ(Login(UserPin()), 0);
    }

    ASSERT_EQ(ImportCertificate(Write("maria.cer", certificate.der)), 0);
    const std::vector<ListedObject> listed = Listed();
    const auto stored =
        std::find_if(listed.begin(), listed.end(), [](const ListedObject& o) { return o.kind == "Certificate"; });
    ASSERT_NE(stored, listed.end());
    if (c.paired) {
        EXPECT_EQ(stored->id, "0102");
        EXPECT_EQ(stored->label, "Meu A3");
    } else {
        EXPECT_EQ(stored->id, KeyIdHex(certificate.der));
        EXPECT_EQ(stored->label, "Maria da Silva");
    }
}

// The last case pairs nothing. With no public key on the token and no held login, the import has
// no visible object with the certificate's public value.
INSTANTIATE_TEST_SUITE_P(
    Keys, CertificateForATokenKey,
    ::testing::Values(KeyOnTokenCase{"rsa", "rsa:2048", false, false, true},
                      KeyOnTokenCase{"ec", "EC:prime256v1", false, false, true},
                      KeyOnTokenCase{"rsa_private_only_logged_in", "rsa:2048", true, true, true},
                      KeyOnTokenCase{"rsa_private_only_without_login", "rsa:2048", true, false, false}),
    [](const ::testing::TestParamInfo<KeyOnTokenCase>& tested) { return std::string(tested.param.what); });

// The subject has only an organisation and an empty common name. The label falls back to
// "Certificado", the same fallback the control-character case reached.
TEST_F(Import, CertificateWithoutCommonNameIsCalledCertificado) {
    testpki::CertificateOptions options;
    options.commonName = "";
    options.extraSubject = {{"O", "Keldar"}};
    ASSERT_EQ(ImportCertificate(Write("o.cer", testpki::MakeCertificate(options).der)), 0);
    EXPECT_EQ(Certificates(), (std::vector<std::string>{"Certificado"}));
}

// Each kind of bad input maps to TOK_ERR_BAD_FILE: a missing path, bytes that are not a
// certificate, a PEM private key and a directory. The final check proves none of them wrote
// anything.
TEST_F(Import, RefusedCertificateFilesStoreNothing) {
    const TestCertificate certificate = Identity(KeyType::EcP256, "Ana", "0D");
    EXPECT_EQ(ImportCertificate(m_token.Dir() + "/missing.cer"), TOK_ERR_BAD_FILE);
    EXPECT_EQ(ImportCertificate(Write("random.cer", testpki::ToBytes("not a certificate at all"))), TOK_ERR_BAD_FILE);
    EXPECT_EQ(ImportCertificate(Write("key.pem", testpki::ToBytes(testpki::PrivateKeyPem(certificate.key)))),
              TOK_ERR_BAD_FILE);
    EXPECT_EQ(ImportCertificate(m_token.Dir()), TOK_ERR_BAD_FILE);
    EXPECT_TRUE(m_tool.ListObjects().empty());
}

// Every refusal the fault library gives at C_CreateObject is reported as one code,
// TOK_ERR_WRITE_REFUSED.
TEST_F(Import, TokenThatRefusesTheWriteSaysSoAndStoresNothing) {
    FaultyLibrary();
    int serial = 0x0E;
    // serial is an int starting at 0x0E, and std::to_string prints it in decimal. The serials and
    // file names used are therefore 14 through 17.
    for (const CK_RV refusal :
         {CKR_TOKEN_WRITE_PROTECTED, CKR_USER_NOT_LOGGED_IN, CKR_SESSION_READ_ONLY, CKR_FUNCTION_NOT_SUPPORTED}) {
        Faults().Fail(Call::CreateObject, refusal);
        const std::string name = "ana-" + std::to_string(serial) + ".cer";
        EXPECT_EQ(ImportCertificate(Write(name, Identity(KeyType::EcP256, "Ana", std::to_string(serial++)).der)),
                  TOK_ERR_WRITE_REFUSED)
            << refusal;
    }
    // A token that opens no read/write session at all (p11-kit's trust module).
    Faults().Fail(Call::OpenSession, CKR_TOKEN_WRITE_PROTECTED);
    // This time the refusal comes when the session is opened, before any object is created, and it
    // maps to the same code.
    EXPECT_EQ(ImportCertificate(Write("bia.cer", Identity(KeyType::EcP256, "Bia", "30").der)), TOK_ERR_WRITE_REFUSED);
    EXPECT_TRUE(m_tool.ListObjects().empty());
}

// The file is written with a UTF-8 name, and the import is given the same name in Windows-1252
// bytes. The library converts the path before it opens the file.
TEST_F(Import, CertificatePathInWindows1252FindsTheUtf8File) {
    const std::string path = Write("certifica\xC3\xA7\xC3\xA3o.cer", Identity(KeyType::EcP256, "Ana", "10").der);
    EXPECT_EQ(ImportCertificate(m_token.Dir() + "/certifica\xE7\xE3o.cer"), 0);
    EXPECT_EQ(Certificates(), (std::vector<std::string>{"Ana"}));
}

// One kind of PKCS#12 file: its key type, its password (which may be empty) and whether the legacy
// encryption is used.
struct Pkcs12Kind {
    const char* what;
    KeyType keyType;
    const char* password;
    bool legacy;
};

class Pkcs12Kinds : public Import, public ::testing::WithParamInterface<Pkcs12Kind> {};

// A PKCS#12 import yields three objects: certificate, public key and private key, all under the
// typed name and under the certificate's key id.
TEST_P(Pkcs12Kinds, StoreKeyPairAndCertificateUnderOneNameAndId) {
    const Pkcs12Kind& kind = GetParam();
    const TestCertificate certificate = Identity(kind.keyType, "Fulano de Tal", "20");
    const std::string path = Pfx(certificate, kind.password, kind.legacy);
    ASSERT_EQ(ImportPkcs12(path, UserPin(), kind.password, "Fulano"), 0) << Library().LastFailure();

    const std::string id = KeyIdHex(certificate.der);
    const std::vector<ListedObject> listed = Listed();
    ASSERT_EQ(listed.size(), 3u);
    for (const ListedObject& object : listed) {
        EXPECT_EQ(object.label, "Fulano");
        EXPECT_EQ(object.id, id);
    }
    EXPECT_EQ(CountListed(listed, "Certificate"), 1);
    EXPECT_EQ(CountListed(listed, "Public Key"), 1);
    const auto privateKey =
        std::find_if(listed.begin(), listed.end(), [](const ListedObject& o) { return o.kind == "Private Key"; });
    ASSERT_NE(privateKey, listed.end());
    // The expected private-key uses depend on the key type. Every key signs, RSA keys also
    // decrypt, EC keys also derive, and no key unwraps.
    const bool rsa = kind.keyType == KeyType::Rsa2048;
    EXPECT_NE(privateKey->usage.find("sign"), std::string::npos) << privateKey->usage;
    EXPECT_EQ(privateKey->usage.find("decrypt") != std::string::npos, rsa) << privateKey->usage;
    EXPECT_EQ(privateKey->usage.find("derive") != std::string::npos, !rsa) << privateKey->usage;
    EXPECT_EQ(privateKey->usage.find("unwrap"), std::string::npos) << privateKey->usage;

    // The key signs through pkcs11-tool, and OpenSSL verifies with the certificate.
    EXPECT_TRUE(SignsForCertificate(m_tool, m_token.Dir(), UserPin(), id, certificate.der));
}

// The cases cover RSA, EC, an empty password and the legacy encoding. The empty-password case
// checks that "" is accepted as a password, not refused as a missing one.
INSTANTIATE_TEST_SUITE_P(Files, Pkcs12Kinds,
                         ::testing::Values(Pkcs12Kind{"rsa2048", KeyType::Rsa2048, "senha", false},
                                           Pkcs12Kind{"ec_p256", KeyType::EcP256, "senha", false},
                                           Pkcs12Kind{"ec_p256_empty_password", KeyType::EcP256, "", false},
                                           Pkcs12Kind{"rsa2048_legacy", KeyType::Rsa2048, "senha", true}),
                         [](const ::testing::TestParamInfo<Pkcs12Kind>& tested) {
                             return std::string(tested.param.what);
                         });

TEST_F(Import, Pkcs12NameIsStoredInUtf8) {
    ASSERT_EQ(ImportPkcs12(Pfx(Identity(KeyType::EcP256, "Joao", "21")), UserPin(), "senha", "Jo\xE3o \\u{3A9}"), 0);
    const std::vector<ListedObject> listed = Listed();
    ASSERT_EQ(listed.size(), 3u);
    // Read through pkcs11-tool, each object's label holds the UTF-8 form of that name.
    for (const ListedObject& object : listed) EXPECT_EQ(object.label, "Jo\xC3\xA3o \xCE\xA9");
    // The library's own listings convert the UTF-8 label back into the client's form, so the typed
    // name comes out unchanged.
    EXPECT_EQ(Certificates(), (std::vector<std::string>{"Jo\xE3o \\u{3A9}"}));
    EXPECT_EQ(PrivateKeys(UserPin()), (std::vector<std::string>{"Jo\xE3o \\u{3A9}"}));
}

TEST_F(Import, Pkcs12PasswordInWindows1252OpensAFileMadeWithItsUtf8Form) {
    const std::string path = Pfx(Identity(KeyType::EcP256, "Ana", "22"), "s\xC3\xAAnha");
    EXPECT_EQ(ImportPkcs12(path, UserPin(), "s\xEAnha", "Ana"), 0) << Library().LastFailure();
}

// Three imports carry the same CA certificate. The first stores it and the second finds it on the
// token. After it is deleted, a file that carries it twice stores it only once.
TEST_F(Import, CaCertificatesAreStoredOnceAsAuthorities) {
    const TestCertificate authority = [] {
        testpki::CertificateOptions options;
        options.key = testpki::MakeKey(KeyType::EcP256);
        options.commonName = "AC Teste";
        options.serialHex = "7F";
        options.basicConstraints = "critical,CA:TRUE";
        return testpki::MakeCertificate(options);
    }();
    const TestCertificate ana = Identity(KeyType::EcP256, "Ana", "30", &authority);
    const TestCertificate bia = Identity(KeyType::EcP256, "Bia", "31", &authority);
    ASSERT_EQ(ImportPkcs12(Pfx(ana, "senha", false, {authority.der}), UserPin(), "senha", "Ana"), 0);
    const TestCertificate cleo = Identity(KeyType::EcP256, "Cleo", "32", &authority);
    ASSERT_EQ(ImportPkcs12(Pfx(bia, "senha", false, {authority.der}), UserPin(), "senha", "Bia"), 0);
    // A file that carries the same authority twice, onto a token that has none yet.
    ASSERT_EQ(Delete("AC Teste", UserPin()), 0);
    ASSERT_EQ(ImportPkcs12(Pfx(cleo, "senha", false, {authority.der, authority.der}), UserPin(), "senha", "Cleo"), 0);
    const std::vector<ListedObject> listed = Listed();
    EXPECT_EQ(CountListed(listed, "Certificate", "AC Teste"), 1);
    // Four certificates in total: the authority plus the three identities Ana, Bia and Cleo.
    EXPECT_EQ(CountListed(listed, "Certificate"), 4);
    EXPECT_EQ(Certificates(), (std::vector<std::string>{"AC Teste", "Ana", "Bia", "Cleo"}));
}

// What the library tells the command while it imports.
struct RecordedImport final : ImportListener {
    void ObjectsStored(int done, int total) override { stored.emplace_back(done, total); }
    void AuthoritiesLeftOut(int count) override { leftOut = count; }
    std::vector<std::pair<int, int>> stored;
    int leftOut = -1;
};

TEST_F(Import, OnlyTheChainOfItsCertificateIsStoredAndTheOtherAuthoritiesAreCounted) {
    auto authority = [](const char* name, const char* serial, const TestCertificate* issuer) {
        testpki::CertificateOptions options;
        options.commonName = name;
        options.serialHex = serial;
        options.basicConstraints = "critical,CA:TRUE";
        options.issuer = issuer;
        return testpki::MakeCertificate(options);
    };
    const TestCertificate root = authority("AC Raiz", "60", nullptr);
    const TestCertificate intermediate = authority("AC Intermediaria", "61", &root);
    const TestCertificate unrelated = authority("AC Outra", "62", nullptr);
    const TestCertificate unrelatedChild = authority("AC Outra Filha", "63", &unrelated);
    const TestCertificate ana = Identity(KeyType::EcP256, "Ana", "64", &intermediate);
    RecordedImport recorded;
    {
        // The listener is kept in its own block, so the ImportListening object is destroyed before
        // recorded is read or reset.
        const ImportListening listening(recorded);
        // Authorities out of order, one twice, two that are no issuer of Ana's.
        ASSERT_EQ(ImportPkcs12(Pfx(ana, "senha", false,
                                   {unrelatedChild.der, root.der, unrelated.der, intermediate.der, root.der}),
                               UserPin(), "senha", "Ana"),
                  0)
            << Library().LastFailure();
    }
    // Only the root and the intermediate, the chain that issued Ana, are stored beside her. The
    // two unrelated authorities are not stored, and the root listed twice is stored once.
    EXPECT_EQ(Certificates(), (std::vector<std::string>{"AC Intermediaria", "AC Raiz", "Ana"}));
    // Two authorities are left out, the unrelated pair. The repeated root is not counted among
    // them.
    EXPECT_EQ(recorded.leftOut, 2);
    // The total of 5 is the private key, the public key, the certificate and two authorities.
    // Progress is reported once before the first write and then after each object, from 0/5 up to
    // 5/5.
    EXPECT_EQ(recorded.stored, (std::vector<std::pair<int, int>>{{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));

    // The chain already there: only the identity's three objects are stored.
    const TestCertificate bia = Identity(KeyType::EcP256, "Bia", "65", &intermediate);
    // The recorder is replaced by a fresh one, so the second import's counts do not mix with the
    // first's.
    recorded = RecordedImport();
    {
        const ImportListening listening(recorded);
        ASSERT_EQ(ImportPkcs12(Pfx(bia, "senha", false, {intermediate.der, root.der}), UserPin(), "senha", "Bia"), 0);
    }
    EXPECT_EQ(recorded.leftOut, 0);
    // Both authorities are already on the token, so the total drops to 3, only the identity's own
    // objects.
    EXPECT_EQ(recorded.stored.back(), (std::pair<int, int>{3, 3}));
    EXPECT_EQ(CountListed(Listed(), "Certificate"), 4);
}

// The same file imported again under a new name replaces the first copy. The token holds three
// objects, all labelled "Segundo", with no objects left under "Primeiro".
TEST_F(Import, ImportingAnIdentityAgainReplacesItUnderTheNewName) {
    const std::string path = Pfx(Identity(KeyType::EcP256, "Ana", "40"));
    ASSERT_EQ(ImportPkcs12(path, UserPin(), "senha", "Primeiro"), 0);
    ASSERT_EQ(ImportPkcs12(path, UserPin(), "senha", "Segundo"), 0);
    const std::vector<ListedObject> listed = Listed();
    EXPECT_EQ(listed.size(), 3u);
    EXPECT_EQ(CountListed(listed, "Certificate", "Segundo"), 1);
    EXPECT_EQ(CountListed(listed, "Private Key", "Segundo"), 1);
    EXPECT_EQ(CountListed(listed, "Public Key", "Segundo"), 1);
}

struct Pkcs12Failure {
    const char* what;
    int expected;
};

class Pkcs12Failures : public Import, public ::testing::WithParamInterface<Pkcs12Failure> {
protected:
    // The file, PIN and password of each failure.
    int Attempt() {
        const std::string what = GetParam().what;
        const TestCertificate certificate = Identity(KeyType::Rsa2048, "Fulano", "50");
        if (what == "wrong_password") return ImportPkcs12(Pfx(certificate), UserPin(), "errada", "Fulano");
        if (what == "refused_pin") return ImportPkcs12(Pfx(certificate), "wrong-pin", "senha", "Fulano");
        if (what == "empty_pin") return ImportPkcs12(Pfx(certificate), "", "senha", "Fulano");
        if (what == "empty_name") return ImportPkcs12(Pfx(certificate), UserPin(), "senha", "");
        if (what == "missing_file") return ImportPkcs12(m_token.Dir() + "/nada.pfx", UserPin(), "senha", "Fulano");
        if (what == "truncated") {
            testpki::Bytes file = testpki::MakePkcs12(certificate, "senha");
            file.resize(file.size() / 2);
            return ImportPkcs12(Write("cut.pfx", file), UserPin(), "senha", "Fulano");
        }
        if (what == "unsupported_key") {
            return ImportPkcs12(Pfx(Identity(KeyType::Ed25519, "Ed", "51")), UserPin(), "senha", "Fulano");
        }
        if (what == "pulled_out_half_way") {
            FaultyLibrary();
            // The fault is set on the third C_CreateObject call, which the comment places after
            // both keys. The certificate write fails, and the keys already written must not
            // remain.
            Faults().Fail(Call::CreateObject, CKR_DEVICE_REMOVED, 3);  // the certificate, after both keys
            const int result = ImportPkcs12(Pfx(certificate), UserPin(), "senha", "Fulano");
            Faults().Heal();
            return result;
        }
        if (what == "ca_refused") {
            FaultyLibrary();
            // With one CA certificate in the file, the CA certificate is the fourth object
            // created. The refusal there is reported as TOK_ERR_SESSION, and the three identity
            // objects written before it must not remain.
            Faults().Fail(Call::CreateObject, CKR_DEVICE_MEMORY, 4);  // the CA certificate, last
            const TestCertificate authority = Identity(KeyType::EcP256, "AC", "52");
            const TestCertificate issued = Identity(KeyType::EcP256, "Fulano", "53", &authority);
            const int result = ImportPkcs12(Pfx(issued, "senha", false, {authority.der}), UserPin(), "senha", "F");
            Faults().Heal();
            return result;
        }
        // A case name listed in the instantiation but not handled above ends the test with this
        // exception instead of passing unchecked.
        throw std::logic_error("unknown case " + what);
    }
};

TEST_P(Pkcs12Failures, LeaveTheObjectListAsItWas) {
    // An existing identity is stored first, so the check afterwards can show that a failed import
    // neither added objects nor touched the existing ones.
    ASSERT_EQ(ImportPkcs12(Pfx(Identity(KeyType::EcP256, "Existente", "5F")), UserPin(), "senha", "Existente"), 0);
    const std::vector<ListedObject> before = Listed();
    ASSERT_EQ(before.size(), 3u);
    // Each attempt must return its case's code. The object count and the three "Existente" objects
    // must then match what was there before.
    EXPECT_EQ(Attempt(), GetParam().expected) << Library().LastFailure();
    const std::vector<ListedObject> after = Listed();
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(CountListed(after, "Private Key", "Existente"), 1);
    EXPECT_EQ(CountListed(after, "Certificate", "Existente"), 1);
    EXPECT_EQ(CountListed(after, "Public Key", "Existente"), 1);
}

// An empty PIN is refused like a wrong one, with TOK_ERR_PIN_REFUSED, while an empty name is a bad
// argument. A token pulled out halfway reports that there is no token.
INSTANTIATE_TEST_SUITE_P(Failures, Pkcs12Failures,
                         ::testing::Values(Pkcs12Failure{"wrong_password", TOK_ERR_WRONG_PASSWORD},
                                           Pkcs12Failure{"truncated", TOK_ERR_BAD_FILE},
                                           Pkcs12Failure{"missing_file", TOK_ERR_BAD_FILE},
                                           Pkcs12Failure{"unsupported_key", TOK_ERR_UNSUPPORTED},
                                           Pkcs12Failure{"refused_pin", TOK_ERR_PIN_REFUSED},
                                           Pkcs12Failure{"empty_pin", TOK_ERR_PIN_REFUSED},
                                           Pkcs12Failure{"empty_name", TOK_ERR_BAD_ARGUMENT},
                                           Pkcs12Failure{"pulled_out_half_way", TOK_ERR_NO_TOKEN},
                                           Pkcs12Failure{"ca_refused", TOK_ERR_SESSION}),
                         [](const ::testing::TestParamInfo<Pkcs12Failure>& tested) {
                             return std::string(tested.param.what);
                         });

}  // namespace
