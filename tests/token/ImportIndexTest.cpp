// SPDX-License-Identifier: Apache-2.0
// The files of one import command share one read of the token: the duplicate check and
// the naming ask the index, which the library keeps current with its own writes; a
// certificate the index names is read on the token before a file is skipped for it, and
// the next command (any other call in between) reads the token again. The probe that
// ends the command hands the index to the rebuild after it, which then shows what a
// fresh listing would without reading the token again.
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

#include "tests/support/TestPki.h"
#include "tests/token/TokenFixture.h"
#include "x509/CertificateFile.h"

namespace {

using testpki::KeyType;
using testpki::TestCertificate;
using Names = std::vector<std::string>;

// What a rebuild shows.
struct Tree {
    Names certificates;
    Names publicKeys;
    Names privateKeys;

    bool operator==(const Tree&) const = default;
};

void PrintTo(const Tree& tree, std::ostream* out) {
    for (const Names* names : {&tree.certificates, &tree.publicKeys, &tree.privateKeys}) {
        *out << "[";
        for (const std::string& name : *names) *out << " \"" << name << "\"";
        *out << " ] ";
    }
}

class ImportIndexTest : public TokenTest {
protected:
    std::string CertificateFile(const std::string& commonName, const std::string& serial,
                                const TestCertificate* issuer = nullptr) {
        testpki::CertificateOptions options;
        options.issuer = issuer;
        options.keyType = KeyType::EcP256;
        options.key = testpki::MakeKey(KeyType::EcP256);
        options.commonName = commonName;
        options.serialHex = serial;
        m_last = testpki::MakeCertificate(options);
        return testpki::WriteFile(m_token.Dir(), commonName + ".cer", m_last.der);
    }
    int ImportCertificate(const std::string& path) { return Library().TokImportCertificate(path.c_str()); }
    int Probe() {
        std::string label;
        signed char slot = 1;
        return GetInfo(label, slot);
    }
    int StoredCertificates() const { return CountListed(m_tool.ListObjects(), "Certificate"); }
    // A certificate for the key pair of that id made on the token, signed by issuer.
    std::string CertificateForKeyPair(const std::string& idHex, const std::string& commonName,
                                      const std::string& serial, const TestCertificate& issuer) {
        const std::string publicKeyPath = m_token.Dir() + "/pub-" + idHex + ".der";
        const ProgramResult read =
            m_tool.Run({"--read-object", "--type", "pubkey", "--id", idHex, "-o", publicKeyPath});
        if (read.exitCode != 0) throw std::runtime_error("pkcs11-tool --read-object: " + read.output);
        testpki::CertificateOptions options;
        options.key = testpki::PublicKeyFromDer(testpki::ReadFileBytes(publicKeyPath));
        options.commonName = commonName;
        options.serialHex = serial;
        options.issuer = &issuer;
        return testpki::WriteFile(m_token.Dir(), commonName + ".cer", testpki::MakeCertificate(options).der);
    }
    // The probe and the rebuild after it: the three passes, the private keys with the PIN.
    Tree ProbeAndRebuild(bool withPin) {
        EXPECT_EQ(Probe(), 0);
        Tree tree{Certificates(), PublicKeys(), {}};
        if (withPin) tree.privateKeys = PrivateKeys(UserPin());
        return tree;
    }

    TestCertificate m_last;
};

// A command of one file and one of five, the second in a held login (so the private
// keys are listed too) and with a certificate for a key pair made on the token: each
// reads the token in one search, pairs by public value from what it read, and a file
// repeated in one command is stored once.
TEST_F(ImportIndexTest, ACommandSearchesTheTokenOnceWhateverItsNumberOfFiles) {
    GenerateKeyPair("Meu A3", "0102");
    const std::string publicKeyPath = m_token.Dir() + "/pub.der";
    ASSERT_EQ(m_tool.Run({"--read-object", "--type", "pubkey", "--id", "0102", "-o", publicKeyPath}).exitCode, 0);
    CertificateFile("AC Teste", "50");
    const TestCertificate authority = m_last;
    testpki::CertificateOptions options;
    options.key = testpki::PublicKeyFromDer(testpki::ReadFileBytes(publicKeyPath));
    options.commonName = "Maria da Silva";
    options.serialHex = "51";
    options.issuer = &authority;
    const std::string forTheKeyPair =
        testpki::WriteFile(m_token.Dir(), "maria.cer", testpki::MakeCertificate(options).der);
    std::vector<std::string> five{forTheKeyPair};
    for (int i = 0; i < 4; ++i) five.push_back(CertificateFile("Pessoa " + std::to_string(i), "1" + std::to_string(i)));
    five.push_back(five[1]);
    const std::string one = CertificateFile("Ana", "0A");
    FaultyLibrary();

    ASSERT_EQ(Probe(), 0);
    int searches = Faults().Count(Call::FindObjectsInit);
    int creations = Faults().Count(Call::CreateObject);
    ASSERT_EQ(ImportCertificate(one), 0);
    EXPECT_EQ(Faults().Count(Call::FindObjectsInit) - searches, 1);
    EXPECT_EQ(Faults().Count(Call::CreateObject) - creations, 1);

    ASSERT_EQ(Login(UserPin()), 0);
    searches = Faults().Count(Call::FindObjectsInit);
    creations = Faults().Count(Call::CreateObject);
    for (const std::string& path : five) ASSERT_EQ(ImportCertificate(path), 0) << path;
    EXPECT_EQ(Faults().Count(Call::FindObjectsInit) - searches, 1);
    EXPECT_EQ(Faults().Count(Call::CreateObject) - creations, 5);

    EXPECT_EQ(StoredCertificates(), 6);
    EXPECT_EQ(Certificates(),
              (std::vector<std::string>{"Ana", "Meu A3", "Pessoa 0", "Pessoa 1", "Pessoa 2", "Pessoa 3"}));
}

// PKCS#12 imports ask the index too: one search for the key pair's older copy and the
// CA certificates, however many travel in the file. In the held login the index stays
// for the imports that follow and knows what the file stored: the same file again
// replaces its copy, and its CA certificate given alone is not stored twice. Without a
// held login the import's own login ends with it, and the index with that login.
TEST_F(ImportIndexTest, Pkcs12ImportsReadTheTokenOnceAndKeepTheIndexCurrent) {
    CertificateFile("AC Raiz", "60");
    const TestCertificate root = m_last;
    const std::string rootPath = testpki::WriteFile(m_token.Dir(), "raiz.cer", root.der);
    CertificateFile("AC Intermediaria", "61", &root);
    const TestCertificate intermediate = m_last;
    CertificateFile("Fulano", "62", &intermediate);
    const std::string pfx = testpki::WriteFile(
        m_token.Dir(), "fulano.pfx", testpki::MakePkcs12(m_last, "senha", false, {intermediate.der, root.der}));
    FaultyLibrary();
    ASSERT_EQ(Probe(), 0);

    int searches = Faults().Count(Call::FindObjectsInit);
    ASSERT_EQ(ImportPkcs12(pfx, UserPin(), "senha", "Fulano"), 0) << Library().LastFailure();
    EXPECT_EQ(Faults().Count(Call::FindObjectsInit) - searches, 1);
    searches = Faults().Count(Call::FindObjectsInit);
    ASSERT_EQ(ImportCertificate(rootPath), 0);
    EXPECT_EQ(Faults().Count(Call::FindObjectsInit) - searches, 1);  // read again: the login had ended

    ASSERT_EQ(Probe(), 0);
    ASSERT_EQ(Login(UserPin()), 0);
    searches = Faults().Count(Call::FindObjectsInit);
    ASSERT_EQ(ImportPkcs12(pfx, UserPin(), "senha", "Fulano Novo"), 0) << Library().LastFailure();
    ASSERT_EQ(ImportPkcs12(pfx, UserPin(), "senha", "Fulano de Tal"), 0) << Library().LastFailure();
    ASSERT_EQ(ImportCertificate(rootPath), 0);
    EXPECT_EQ(Faults().Count(Call::FindObjectsInit) - searches, 1);

    const std::vector<ListedObject> listed = Listed();
    EXPECT_EQ(CountListed(listed, "Certificate"), 3);
    EXPECT_EQ(CountListed(listed, "Certificate", "Fulano de Tal"), 1);
    EXPECT_EQ(CountListed(listed, "Private Key", "Fulano de Tal"), 1);
    EXPECT_EQ(CountListed(listed, "Public Key", "Fulano de Tal"), 1);
    EXPECT_EQ(listed.size(), 5U);
}

TEST_F(ImportIndexTest, CertificateRemovedByAnotherProgramBetweenTwoFilesIsStoredAgain) {
    const std::string path = CertificateFile("Ana", "0A");
    ASSERT_EQ(ImportCertificate(path), 0);
    ASSERT_EQ(m_tool.Run({"--delete-object", "--type", "cert", "--label", "Ana"}).exitCode, 0);
    ASSERT_EQ(StoredCertificates(), 0);
    ASSERT_EQ(ImportCertificate(path), 0);
    EXPECT_EQ(StoredCertificates(), 1);
}

TEST_F(ImportIndexTest, NextCommandSeesWhatAnotherProgramWrote) {
    ASSERT_EQ(ImportCertificate(CertificateFile("Ana", "0A")), 0);
    const std::string bia = CertificateFile("Bia", "0B");
    // Another program stores Bia's public key under a name of its own, then a probe ends
    // the command.
    const ProgramResult publicKey = RunProgram({"openssl", "x509", "-inform", "DER", "-in", bia, "-pubkey", "-noout"});
    ASSERT_EQ(publicKey.exitCode, 0) << publicKey.output;
    ParsedCertificate parsed;
    ASSERT_EQ(ParseCertificate(m_last.der, parsed), FileError::None);
    std::string idHex;
    for (const std::uint8_t b : parsed.keyId) {
        idHex += "0123456789abcdef"[b >> 4];
        idHex += "0123456789abcdef"[b & 0xF];
    }
    const std::string keyPath = testpki::WriteFile(m_token.Dir(), "bia-pub.pem", testpki::ToBytes(publicKey.output));
    ASSERT_EQ(
        m_tool.Run({"--write-object", keyPath, "--type", "pubkey", "--label", "Chave da Bia", "--id", idHex}).exitCode,
        0);
    ASSERT_EQ(Probe(), 0);
    ASSERT_EQ(ImportCertificate(bia), 0);
    EXPECT_EQ(Certificates(), (std::vector<std::string>{"Ana", "Chave da Bia"}));
}

// The rebuild after an import command's probe starts from the index: one search for the
// whole command, and the names a fresh listing gives, a certificate named after its key
// pair, a label in another script and one longer than the index's first read included.
TEST_F(ImportIndexTest, TheCommandsRebuildStartsFromTheIndex) {
    WriteCertificate(std::string(140, 'L'));
    GenerateKeyPair("Meu A3", "0102");
    CertificateFile("AC Teste", "50");
    const std::vector<std::string> files{CertificateForKeyPair("0102", "Maria", "51", m_last),
                                         CertificateFile("Ana", "0A"), CertificateFile("Jos\xC3\xA9", "0B")};
    FaultyLibrary();
    ASSERT_EQ(Probe(), 0);
    const int searches = Faults().Count(Call::FindObjectsInit);
    for (const std::string& path : files) ASSERT_EQ(ImportCertificate(path), 0) << path;
    const Tree rebuilt = ProbeAndRebuild(false);
    EXPECT_EQ(Faults().Count(Call::FindObjectsInit) - searches, 1);
    EXPECT_EQ(rebuilt.certificates, (Names{"Ana", "Jos\xE9", std::string(kNameLimit, 'L'), "Meu A3"}));

    UnloadLibrary();
    EXPECT_EQ(rebuilt, ProbeAndRebuild(false)) << "a new library's listing";
}

// Under the held login the index sees the private keys, and their pass starts from it
// too: no login and no search. A PKCS#12 file imported again replaces its older copy,
// which the rebuild no longer shows.
TEST_F(ImportIndexTest, UnderTheHeldLoginThePrivateKeyPassStartsFromTheIndexToo) {
    CertificateFile("AC Raiz", "60");
    const TestCertificate root = m_last;
    CertificateFile("Fulano", "62");
    const std::string pfx =
        testpki::WriteFile(m_token.Dir(), "fulano.pfx", testpki::MakePkcs12(m_last, "senha", false, {root.der}));
    const std::string ana = CertificateFile("Ana", "0A");
    FaultyLibrary();
    ASSERT_EQ(Login(UserPin()), 0);
    ASSERT_EQ(ImportPkcs12(pfx, UserPin(), "senha", "Fulano"), 0) << Library().LastFailure();
    ASSERT_EQ(Probe(), 0);

    const int searches = Faults().Count(Call::FindObjectsInit);
    ASSERT_EQ(ImportPkcs12(pfx, UserPin(), "senha", "Fulano Novo"), 0) << Library().LastFailure();
    ASSERT_EQ(ImportCertificate(ana), 0);
    const int logins = Faults().Count(Call::Login);
    const Tree rebuilt = ProbeAndRebuild(true);
    EXPECT_EQ(Faults().Count(Call::FindObjectsInit) - searches, 1);
    EXPECT_EQ(Faults().Count(Call::Login) - logins, 0);
    EXPECT_EQ(rebuilt.privateKeys, (Names{"Fulano Novo"}));

    UnloadLibrary();
    ASSERT_EQ(Login(UserPin()), 0);
    EXPECT_EQ(rebuilt, ProbeAndRebuild(true)) << "a new library's listing";
}

enum class Before { AnotherCall, AnotherToken, FirstProbe, FailedImport };

struct Interruption {
    const char* what;
    Before before;
};

class ImportIndexInterrupted : public ImportIndexTest, public ::testing::WithParamInterface<Interruption> {};

// Another program writes during the command; when anything stands between the imports
// and the probe (another call, another token in the slot, a probe that has to read the
// token itself, a failed import), the rebuild lists the token and shows that write.
TEST_P(ImportIndexInterrupted, RebuildListsTheTokenAgain) {
    WriteCertificate("Bob");
    const std::string ana = CertificateFile("Ana", "0A");
    const std::string bia = CertificateFile("Bia", "0B");
    FaultyLibrary();
    if (GetParam().before != Before::FirstProbe) {
        ASSERT_EQ(Probe(), 0);
    }
    ASSERT_EQ(ImportCertificate(ana), 0);
    WriteCertificate("Carol");
    switch (GetParam().before) {
        case Before::AnotherCall:
            (void)Library().TokViewCertificate("Ana");
            break;
        case Before::AnotherToken:
            Faults().ReportSerialNumber("outro");
            break;
        case Before::FirstProbe:
            break;
        case Before::FailedImport:
            Faults().Fail(Call::CreateObject, CKR_ATTRIBUTE_VALUE_INVALID);
            EXPECT_NE(ImportCertificate(bia), 0);
            break;
    }
    EXPECT_EQ(ProbeAndRebuild(false).certificates, (Names{"Ana", "Bob", "Carol"}));
}

INSTANTIATE_TEST_SUITE_P(Between, ImportIndexInterrupted,
                         ::testing::Values(Interruption{"another_call", Before::AnotherCall},
                                           Interruption{"another_token", Before::AnotherToken},
                                           Interruption{"first_probe", Before::FirstProbe},
                                           Interruption{"failed_import", Before::FailedImport}),
                         [](const ::testing::TestParamInfo<Interruption>& tested) {
                             return std::string(tested.param.what);
                         });

}  // namespace
