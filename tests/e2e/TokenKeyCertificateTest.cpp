// SPDX-License-Identifier: Apache-2.0
// The usual A3 path: a key pair made on the token, a request sent, the certificate
// received later and imported through the client. The certificate joins the key pair:
// the same CKA_ID and label, NSS pairs them, and the token's key signs what the
// certificate verifies.
#include <gtest/gtest.h>

#include "tests/e2e/EmbeddedTokenClient.h"
#include "tests/support/Pkcs11ToolProcess.h"
#include "token/softtoken/SoftToken.h"

namespace {

constexpr char kPin[] = "pin-12345";

class TokenKeyCertificate : public EmbeddedTokenClient {
protected:
    // A certificate issued by a test CA for the public key with id 0102 on the token.
    std::string IssueForTheTokensKey() {
        const std::string publicKey = files.path() + "/pub.der";
        EXPECT_EQ(Tool().Run({"--read-object", "--type", "pubkey", "--id", "0102", "-o", publicKey}).exitCode, 0);
        testpki::CertificateOptions authority;
        authority.commonName = "AC Teste";
        authority.serialHex = "60";
        authority.basicConstraints = "critical,CA:TRUE";
        m_authority = testpki::MakeCertificate(authority);
        testpki::CertificateOptions person;
        person.key = testpki::PublicKeyFromDer(testpki::ReadFileBytes(publicKey));
        person.commonName = "Maria A3";
        person.serialHex = "61";
        person.issuer = &m_authority;
        return files.Write("maria.cer", testpki::MakeCertificate(person).der);
    }
    void ImportThroughTheDialog(const std::string& path) {
        ui->OnFileDialog([&](OPENFILENAMEA& record) {
            CopyText(record.lpstrFile, static_cast<int>(record.nMaxFile), path.c_str());
            return true;
        });
        ui->Click(main, IDC_IMPORT_CER);
    }
    // certutil's answer on a fresh NSS database that has the embedded token's module.
    std::string Nss(const std::vector<std::string>& arguments) {
        const std::string db = "sql:" + m_nss.path();
        if (!m_nssReady) {
            EXPECT_EQ(RunProgram({"certutil", "-N", "-d", db, "--empty-password"}).exitCode, 0);
            const ProgramResult added =
                RunProgram({"modutil", "-dbdir", db, "-add", "keldar", "-libfile", DefaultSoftHsmModule(), "-force"});
            EXPECT_EQ(added.exitCode, 0) << added.output;
            m_nss.Write("pin", testpki::ToBytes(kPin));
            m_nssReady = true;
        }
        std::vector<std::string> argv = {"certutil", "-d", db, "-f", m_nss.path() + "/pin"};
        argv.insert(argv.begin() + 1, arguments.begin(), arguments.end());
        const ProgramResult result = RunProgram(argv);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return result.output;
    }

    testpki::TempDir m_nss;
    bool m_nssReady = false;
    testpki::TestCertificate m_authority;
};

TEST_F(TokenKeyCertificate, JoinsItsKeyPairMadeOnTheToken) {
    ASSERT_EQ(Tool()
                  .Run({"--keypairgen", "--key-type", "rsa:2048", "--id", "0102", "--label", "Meu A3", "--login",
                        "--pin", "MARIGOLD"})
                  .exitCode,
              0);
    Restart();
    LogIn("MARIGOLD", kPin);
    NewBoxTexts();  // the factory PIN notice
    ImportThroughTheDialog(IssueForTheTokensKey());
    EXPECT_EQ(NewBoxTexts().size(), 1u) << "the notice before the import, no error";
    Idle();
    const std::string pub = "  Meu A3 - Chave P\372blica";
    EXPECT_EQ(TreeLines(), (Lines{"Meu A3", pub, "  Meu A3 - Chave Privada"}));

    int certificates = 0;
    for (const ListedObject& object : Objects(kPin)) {
        EXPECT_EQ(object.id, "0102") << object.kind;
        EXPECT_EQ(object.label, "Meu A3") << object.kind;
        if (object.kind == "Certificate") ++certificates;
    }
    EXPECT_EQ(certificates, 1);

    // NSS finds the certificate's private key ("u": a user certificate), and the key its
    // certificate.
    const std::string listed = Nss({"-L", "-h", "all"});
    EXPECT_NE(listed.find("Keldar:Meu A3"), std::string::npos) << listed;
    EXPECT_NE(listed.find("u,u,u"), std::string::npos) << listed;
    const std::string keys = Nss({"-K", "-h", "Keldar"});
    EXPECT_NE(keys.find("0102"), std::string::npos) << keys;
    EXPECT_NE(keys.find("Meu A3"), std::string::npos) << keys;
    EXPECT_EQ(keys.find("orphan"), std::string::npos) << keys;

    // The token's key signs; the certificate stored under the same id verifies.
    const std::string data = files.Write("dados.txt", testpki::ToBytes("assinado no token"));
    const std::string signature = files.path() + "/assinatura.bin";
    const std::string stored = files.path() + "/armazenado.der";
    ASSERT_EQ(Tool()
                  .Run({"--sign", "--id", "0102", "--mechanism", "SHA256-RSA-PKCS", "--input-file", data,
                        "--output-file", signature, "--login", "--pin", kPin})
                  .exitCode,
              0);
    ASSERT_EQ(Tool().Run({"--read-object", "--type", "cert", "--id", "0102", "-o", stored}).exitCode, 0);
    const ProgramResult key = RunProgram({"openssl", "x509", "-inform", "DER", "-in", stored, "-pubkey", "-noout"});
    ASSERT_EQ(key.exitCode, 0) << key.output;
    const std::string keyPath = files.Write("chave.pem", testpki::ToBytes(key.output));
    const ProgramResult verified =
        RunProgram({"openssl", "dgst", "-sha256", "-verify", keyPath, "-signature", signature, data});
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
}

}  // namespace
