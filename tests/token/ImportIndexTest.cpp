// SPDX-License-Identifier: Apache-2.0
// The files of one import command share one read of the token: the duplicate check and
// the naming ask the index, which the library keeps current with its own writes; a
// certificate the index names is read on the token before a file is skipped for it, and
// the next command (any other call in between) reads the token again.
#include <gtest/gtest.h>

#include "tests/support/TestPki.h"
#include "tests/token/TokenFixture.h"
#include "x509/CertificateFile.h"

namespace {

using testpki::KeyType;
using testpki::TestCertificate;

class ImportIndexTest : public TokenTest {
protected:
    std::string CertificateFile(const std::string& commonName, const std::string& serial) {
        testpki::CertificateOptions options;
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
    CertificateFile("AC Intermediaria", "61");
    const TestCertificate intermediate = m_last;
    CertificateFile("Fulano", "62");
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

}  // namespace
