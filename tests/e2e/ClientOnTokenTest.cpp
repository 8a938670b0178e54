// SPDX-License-Identifier: Apache-2.0
// Stories of a person using the client on the embedded software token, checked against
// what another PKCS#11 program (pkcs11-tool) sees on the same token.
#include <algorithm>
#include <fstream>

#include "session/ClientSession.h"
#include "tests/e2e/EmbeddedTokenClient.h"

namespace {

using Lines = std::vector<std::string>;
// Suffixes the tree adds to a key's label; octal escapes are single bytes in the screen's
// single-byte encoding.
const std::string kPub = " - Chave P\372blica";
const std::string kPriv = " - Chave Privada";
// Only the first line of a login failure; tests append the reason line the client adds.
const char kLoginFailed[] = "Erro, n\343o foi poss\355vel fazer o login.";

// Matches kind and label exactly, so a count proves that an import or delete touched only the
// named identity.
int CountKind(const std::vector<ListedObject>& objects, const std::string& kind, const std::string& label) {
    return static_cast<int>(std::count_if(objects.begin(), objects.end(),
                                          [&](const ListedObject& o) { return o.kind == kind && o.label == label; }));
}

using ClientOnToken = EmbeddedTokenClient;

TEST_F(ClientOnToken, AFreshTokenShowsItselfConnectedWithItsLabelAndThePlaceholder) {
    EXPECT_EQ(Status(), "Keldar conectado no slot: 0");
    EXPECT_EQ(LabelField().substr(0, 7), "Keldar ");
    EXPECT_EQ(TreeLines(), (Lines{"Nenhum certificado encontrado."}));
    for (int id : {IDC_CONFIGURE, IDC_VIEW, IDC_FORMAT}) EXPECT_TRUE(Enabled(id)) << id;
}

// Objects written by another program appear only after Restart. The order of the tree's lines is
// not relied on, so they are sorted: indented key lines start with a space and sort before the
// certificate lines.
TEST_F(ClientOnToken, ObjectsWrittenByAnotherProgramAppearWithKeysUnderTheirCertificate) {
    WriteIdentityWithTool("Maria", "01");
    WriteIdentityWithTool("Jo\xc3\xa3o", "02");  // UTF-8 on the token, one Windows-1252 byte on screen
    Restart();
    Lines lines = TreeLines();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (Lines{"  Jo\343o" + kPub, "  Maria" + kPub, "Jo\343o", "Maria"}));
}

// Logging in with the factory PIN goes through the PIN change; the new PIN must then work for
// pkcs11-tool and the old one must not.
TEST_F(ClientOnToken, FactoryPinLeadsIntoTheChangeAndTheNewPinUnlocksThePrivateKeys) {
    WriteIdentityWithTool("Maria", "01", "MARIGOLD");
    Restart();

    LogIn("MARIGOLD", "novo-pin-1");
    std::vector<std::string> boxes = NewBoxTexts();
    ASSERT_EQ(boxes.size(), 1u);
    // The single box is the factory-PIN notice; the login dialog is already gone after the change.
    EXPECT_NE(boxes[0].find("(MARIGOLD) \351 uma senha padr\343o"), std::string::npos);
    EXPECT_EQ(ui->FindDialog(IDD_LOGIN), nullptr) << "the change closed the dialog";
    EXPECT_STREQ(Session().pin, "novo-pin-1");
    EXPECT_EQ(Status(), "Token autenticado...");
    EXPECT_EQ(TreeLines(), (Lines{"Maria", "  Maria" + kPub, "  Maria" + kPriv}));
    EXPECT_TRUE(Tool().LoginWorks("novo-pin-1"));
    EXPECT_FALSE(Tool().LoginWorks("MARIGOLD"));

    // After a restart, logging in with the old PIN fails, and the box adds the reason below
    // kLoginFailed.
    Restart();
    LogIn("MARIGOLD");
    // SoftHSM2 counts the wrong PIN (CKF_USER_PIN_COUNT_LOW), and the box says so.
    EXPECT_EQ(NewBoxTexts(), (std::vector<std::string>{std::string(kLoginFailed) +
                                                       "\nO token j\341 registrou tentativas erradas de PIN/senha: "
                                                       "restam poucas antes do bloqueio."}));

    // The right PIN then succeeds with no box, and private keys and the delete button come back.
    LogIn("novo-pin-1");
    EXPECT_TRUE(NewBoxTexts().empty());
    EXPECT_STREQ(Session().pin, "novo-pin-1");
    EXPECT_TRUE(Enabled(IDC_DELETE));
    EXPECT_EQ(TreeLines(), (Lines{"Maria", "  Maria" + kPub, "  Maria" + kPriv}));
}

// Importing by file dialog: the handler answers with two paths through lpSelectedPaths, one DER
// file and one PEM text with an upper-case extension, and the tree must show exactly those two
// certificates.
TEST_F(ClientOnToken, CertificatesImportedByDialogAndByBatchAppearInTheTree) {
    LogIn("MARIGOLD", "pin-12345");
    NewBoxTexts();  // the factory PIN notice
    testpki::CertificateOptions der;
    der.commonName = "Certificado DER";
    der.serialHex = "0A";
    testpki::CertificateOptions pem;
    pem.commonName = "Certificado PEM";
    pem.serialHex = "0B";
    pem.keyType = testpki::KeyType::Rsa2048;
    std::string derPath = files.Write("um arquivo.cer", testpki::MakeCertificate(der).der);
    std::string pemText = testpki::CertificatePem(testpki::MakeCertificate(pem).der);
    std::string pemPath = files.Write("Outro.CER", testpki::ToBytes(pemText));

    // The handler's return value is the dialog's answer; without a path list it fills nothing and
    // returns false.
    ui->OnFileDialog([&](OPENFILENAMEA& record) {
        EXPECT_NE(record.lpSelectedPaths, nullptr);
        if (record.lpSelectedPaths == nullptr) return false;
        record.lpSelectedPaths->count = 2;
        CopyText(record.lpSelectedPaths->paths[0], PathList::kMaxPath, derPath.c_str());
        CopyText(record.lpSelectedPaths->paths[1], PathList::kMaxPath, pemPath.c_str());
        // lpstrFile is filled too, bounded by nMaxFile, but the expected tree shows only the two
        // listed paths.
        CopyText(record.lpstrFile, static_cast<int>(record.nMaxFile), (files.path() + " x.cer").c_str());
        return true;
    });
    ui->Click(main, IDC_IMPORT_CER);
    std::vector<std::string> shown = NewBoxTexts();
    EXPECT_EQ(shown.size(), 1u) << "only the notice before the import: " << ::testing::PrintToString(shown);
    EXPECT_EQ(TreeLines(), (Lines{"Certificado DER", "Certificado PEM"}));

    // A batch named in keldar.ini beside the program: every press imports it, no dialog.
    testpki::CertificateOptions batch;
    batch.commonName = "Lote";
    batch.serialHex = "0C";
    files.Write("lote.cer", testpki::MakeCertificate(batch).der);
    // The batch file: section Cert with a folder in Path and file names in Files, separated by
    // spaces as in the bad-files test.
    std::ofstream(files.path() + "/keldar.ini") << "[Cert]\nPath=" << files.path() << "\nFiles=lote.cer\n";
    // The module path puts the program in files.path(), so keldar.ini is read from beside it.
    ui->SetModulePath(files.path() + "/keldar-cliente");
    ui->Click(main, IDC_IMPORT_CER);
    EXPECT_EQ(TreeLines(), (Lines{"Certificado DER", "Certificado PEM", "Lote"}));
    // Exactly one stored certificate carries that label after the first batch import.
    EXPECT_EQ(CountKind(Objects({}), "Certificate", "Lote"), 1);

    ui->Click(main, IDC_IMPORT_CER);  // the same certificate again is not stored twice
    EXPECT_EQ(CountKind(Objects({}), "Certificate", "Lote"), 1);
}

// Four bad entries: a private-key PEM, 300 repeated bytes, an empty file and a name with no file.
// Five boxes are expected, the notice then one error per entry, and the object count must be
// unchanged.
TEST_F(ClientOnToken, BadCertificateFilesEachShowTheirErrorAndLeaveTheTokenAsItWas) {
    LogIn("MARIGOLD", "pin-12345");
    NewBoxTexts();  // the factory PIN notice
    std::vector<ListedObject> before = Objects("pin-12345");
    std::string keyPath =
        files.Write("chave.cer", testpki::ToBytes(testpki::PrivateKeyPem(testpki::MakeKey(testpki::KeyType::EcP256))));
    std::string randomPath = files.Write("lixo.cer", testpki::Bytes(300, 0x5A));
    std::string emptyPath = files.Write("vazio.cer", {});
    std::ofstream(files.path() + "/keldar.ini")
        << "[Cert]\nPath=" << files.path() << "\nFiles=chave.cer lixo.cer vazio.cer falta.cer\n";
    ui->SetModulePath(files.path() + "/keldar-cliente");
    ui->Click(main, IDC_IMPORT_CER);
    std::vector<std::string> boxes = NewBoxTexts();
    ASSERT_EQ(boxes.size(), 5u) << "the notice, then one error per file: " << ::testing::PrintToString(boxes);
    for (size_t i = 1; i < boxes.size(); ++i)
        EXPECT_NE(boxes[i].find("Erro ao importar certificado"), std::string::npos);
    EXPECT_EQ(Objects("pin-12345").size(), before.size());
    (void)keyPath;
    (void)randomPath;
    (void)emptyPath;
}

// The identity written by the tool under another label must survive the later delete.
TEST_F(ClientOnToken, APkcs12ImportsUnderItsNameAndDeleteRemovesOnlyThatIdentity) {
    LogIn("MARIGOLD", "pin-12345");
    NewBoxTexts();  // the factory PIN notice
    WriteIdentityWithTool("Outra", "77", "pin-12345");
    testpki::CertificateOptions options;
    options.commonName = "Fulano";
    options.keyType = testpki::KeyType::Rsa2048;
    std::string pfx = files.Write("fulano.pfx", testpki::MakePkcs12(testpki::MakeCertificate(options), "senha", true));

    // The import stores the identity under the label given here, not the certificate's name, as
    // one certificate, one public key and one private key.
    ImportPkcs12(pfx, "senha", "Meu certificado");
    std::vector<std::string> shown = NewBoxTexts();
    EXPECT_EQ(shown.size(), 1u) << "the notice only: " << ::testing::PrintToString(shown);
    Lines lines = TreeLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  Meu certificado" + kPriv), lines.end());
    std::vector<ListedObject> objects = Objects("pin-12345");
    for (const char* kind : {"Certificate", "Public Key", "Private Key"}) {
        EXPECT_EQ(CountKind(objects, kind, "Meu certificado"), 1) << kind;
    }

    // The entry is selected, the one confirmation is queued, then delete must remove all three
    // objects with that label and none of the others.
    ClickEntry("Meu certificado");
    ui->OnMessageBox([](const headless::MessageBoxRecord&) { return IDYES; });
    ui->Click(main, IDC_DELETE);
    objects = Objects("pin-12345");
    for (const char* kind : {"Certificate", "Public Key", "Private Key"}) {
        EXPECT_EQ(CountKind(objects, kind, "Meu certificado"), 0) << kind;
        EXPECT_EQ(CountKind(objects, kind, "Outra"), 1) << kind;
    }
    lines = TreeLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Meu certificado"), 0);
}

// The new label is padded to 31 characters: 14 plus 17 spaces, before and after the restart.
TEST_F(ClientOnToken, FormatLeavesAnEmptyTokenWithTheFactoryPinAndRelabelSurvivesARestart) {
    LogIn("MARIGOLD", "pin-12345");
    NewBoxTexts();  // the factory PIN notice
    ui->OnDialog(IDD_LABEL, [&](HWND dialog) {
        ui->Type(dialog, IDC_NEW_LABEL, "Token da Maria");
        ui->PressEnter(dialog);
    });
    ui->Click(main, IDC_MODIFY_LABEL);
    EXPECT_EQ(LabelField(), "Token da Maria" + std::string(17, ' '));
    Restart();
    EXPECT_EQ(LabelField(), "Token da Maria" + std::string(17, ' '));

    WriteIdentityWithTool("Maria", "01", "pin-12345");
    // Two answers for Format's two questions; the notice was already drained, so three boxes
    // remain with the result at index 2.
    ui->OnMessageBox([](const headless::MessageBoxRecord&) { return IDYES; });
    ui->OnMessageBox([](const headless::MessageBoxRecord&) { return IDYES; });
    ui->Click(main, IDC_FORMAT);
    std::vector<std::string> boxes = NewBoxTexts();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2], "Token formatado (initialized) com sucesso, seu novo pin \351 (MARIGOLD).");
    // At most one object may remain after formatting, and no certificate from before.
    EXPECT_TRUE(Objects("MARIGOLD").size() <= 1u) << "at most the token's own label object";
    EXPECT_EQ(CountKind(Objects("MARIGOLD"), "Certificate", "Maria"), 0);
    EXPECT_TRUE(Tool().LoginWorks("MARIGOLD"));
    EXPECT_EQ(TreeLines(), (Lines{"Nenhum certificado encontrado."}));
    EXPECT_EQ(LabelField(), "Token da Maria" + std::string(17, ' ')) << "formatting keeps the name";
}

}  // namespace
