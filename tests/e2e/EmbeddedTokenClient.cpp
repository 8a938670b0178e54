// SPDX-License-Identifier: Apache-2.0
#include "tests/e2e/EmbeddedTokenClient.h"

#include <openssl/x509.h>

#include <cstdlib>

#include "maindialog/MainDialog.h"
#include "res/Resources.h"
#include "session/ClientSession.h"
#include "tests/support/TreeEntryClick.h"
#include "token/softtoken/EmbeddedSoPin.h"
#include "token/softtoken/SoftToken.h"

// Start() is called only after the token is prepared, because it reads the embedded SO PIN from
// m_dataDir and loads m_module; when preparation fails the fatal assertion returns from SetUp,
// Start() never runs and gtest skips the test body.
void EmbeddedTokenClient::SetUp() {
    m_module = DefaultSoftHsmModule();
    m_dataDir = home.path() + "/keldar-cliente";
    SoftTokenResult prepared = PrepareEmbeddedToken(m_dataDir, m_module, settings.factoryPin, settings.soPin);
    ASSERT_TRUE(prepared.ok) << prepared.error;
    Start();
}

// Workers are waited for before anything goes, and the global backend and token library are
// cleared before the objects they point at are destroyed. The `if (ui)` covers a SetUp that failed
// before Start() made the backend.
void EmbeddedTokenClient::TearDown() {
    if (ui) ui->WaitForWorkers();
    SetTokenLibrary(nullptr);
    SetBackend(nullptr);
    library.reset();
    ui.reset();
    // The variable is removed so that a later test starts without this token's configuration in
    // its environment.
    unsetenv("SOFTHSM2_CONF");
}

void EmbeddedTokenClient::Start() {
    ui = std::make_unique<headless::HeadlessBackend>(ClientResources());
    SetBackend(ui.get());
    Pkcs11Library::Options options;
    options.modulePath = m_module;
    // When no SO PIN can be read, options.soPin keeps its default.
    SecretText soPin;  // the embedded token's own, as the client's start-up reads it
    if (ReadEmbeddedSoPin(m_dataDir, soPin)) options.soPin = soPin;
    options.earlierPinBytes = true;
    options.journalDir = m_dataDir;  // as the client's start-up sets it
    // Each certificate the client asks to view is recorded in `viewed` before the real viewer gets
    // it, so a test can compare the shown DER with the certificate it issued.
    options.viewer = [this](const std::uint8_t* der, std::size_t length) {
        viewed.emplace_back(der, der + length);
        return ShowCertificateViewer(der, length);
    };
    std::string error;
    library = Pkcs11Library::Load(options, error);
    ASSERT_TRUE(library) << error;
    SetTokenLibrary(library.get());
    ResetClientSessionForStart(settings);
    // The new backend starts with an empty message box list, so a count kept from before would
    // make NewBoxTexts() skip that many of its first boxes.
    m_boxesSeen = 0;
    // The main dialog is opened last, after the backend, token library and session are set,
    // because its start-up uses all three.
    main = ui->OpenDialogForTest(IDD_MAIN, MainDlgProc);
}

// Same teardown order as TearDown(), but the token folder and environment are kept, so Start()
// loads the same token again.
void EmbeddedTokenClient::Restart() {
    ui->WaitForWorkers();
    SetTokenLibrary(nullptr);
    SetBackend(nullptr);
    library.reset();
    ui.reset();
    Start();
}

void EmbeddedTokenClient::LogIn(const std::string& pin, const std::string& newPin) {
    // The handler is registered before the click that opens the login dialog, and it holds copies
    // of both PINs.
    ui->OnDialog(IDD_LOGIN, [this, pin, newPin](HWND dialog) {
        ui->Type(dialog, IDC_PIN, pin);
        ui->Click(dialog, IDC_LOGIN_OK);
        // The dialog is gone when the PIN was accepted and no change was asked; if it is still
        // open, the factory PIN led into the change, or the PIN was refused.
        if (ui->FindDialog(IDD_LOGIN) == nullptr) return;
        if (newPin.empty()) {
            ui->PressEscape(dialog);  // refused: the person gives up
            return;
        }
        ui->Type(dialog, IDC_NEW_PIN, newPin);
        ui->Type(dialog, IDC_CONFIRM_PIN, newPin);
        ui->Click(dialog, IDC_LOGIN_OK);
        // Escape when the new PIN was not taken, so the handler never leaves the dialog open.
        if (ui->FindDialog(IDD_LOGIN) != nullptr) ui->PressEscape(dialog);
    });
    ui->Click(main, IDC_CONFIGURE);
}

std::vector<std::string> EmbeddedTokenClient::NewBoxTexts() {
    std::vector<headless::MessageBoxRecord> all = ui->MessageBoxes();
    std::vector<std::string> texts;
    // With 5 boxes recorded and m_boxesSeen at 3, boxes 3 and 4 are returned and the count becomes
    // 5; a second call with nothing new returns an empty list.
    for (size_t i = m_boxesSeen; i < all.size(); ++i) texts.push_back(all[i].text);
    m_boxesSeen = all.size();
    return texts;
}

std::vector<std::string> EmbeddedTokenClient::TreeLines() {
    std::vector<std::string> lines;
    for (const headless::TreeEntry& e : ui->Tree(Session().hTree)) {
        // Two spaces per level, so a child at depth 1 reads "  Meu A3 - Chave Privada", as the
        // tests' expected lines do.
        lines.push_back(std::string(2 * e.depth, ' ') + e.text);
    }
    return lines;
}

void EmbeddedTokenClient::ClickEntry(const std::string& text) {
    // A missing entry is a non-fatal failure, so the test goes on.
    if (!ClickTreeEntry(*ui, Session().hTree, text)) ADD_FAILURE() << "no tree entry " << text;
}

void EmbeddedTokenClient::ImportPkcs12(const std::string& path, const std::string& password, const std::string& name) {
    ui->OnFileDialog([&](OPENFILENAMEA& record) {
        // The path is copied into the dialog's own buffer, bounded by nMaxFile, and returning true
        // answers the dialog as if Open was pressed.
        CopyText(record.lpstrFile, static_cast<int>(record.nMaxFile), path.c_str());
        return true;
    });
    ui->OnDialog(IDD_PKCS12, [&](HWND dialog) {
        ui->Type(dialog, IDC_P12_PASSPHRASE, password);
        ui->Type(dialog, IDC_P12_NAME, name);
        ui->PressEnter(dialog);
    });
    ui->Click(main, IDC_IMPORT_PKCS12);
}

void EmbeddedTokenClient::WriteIdentityWithTool(const std::string& label, const std::string& idHex,
                                                const std::string& pin) {
    testpki::CertificateOptions options;
    options.commonName = label;
    options.keyType = testpki::KeyType::EcP256;
    options.key = testpki::MakeKey(testpki::KeyType::EcP256);
    testpki::TestCertificate certificate = testpki::MakeCertificate(options);
    std::string certificatePath = files.Write(label + ".der", certificate.der);

    unsigned char* spki = nullptr;
    // With a null output pointer, i2d_PUBKEY allocates the buffer itself, which is why it is
    // released with OPENSSL_free; a length of 0 or less means the encoding failed.
    int spkiLength = i2d_PUBKEY(certificate.key.get(), &spki);
    ASSERT_GT(spkiLength, 0);
    std::string publicKeyPath = files.Write(label + ".pub.der", testpki::Bytes(spki, spki + spkiLength));
    OPENSSL_free(spki);

    auto write = [&](const std::vector<std::string>& arguments) {
        ProgramResult result = Tool().Run(arguments);
        // An assertion inside the lambda returns only from the lambda, so a failed write marks the
        // test failed but the next write still runs.
        ASSERT_EQ(result.exitCode, 0) << result.output;
    };
    write({"--write-object", certificatePath, "--type", "cert", "--label", label, "--id", idHex});
    write({"--write-object", publicKeyPath, "--type", "pubkey", "--label", label, "--id", idHex});
    // The private key needs a login, so without a PIN only the certificate and public key are
    // written.
    if (!pin.empty()) {
        std::string privatePath = files.Write(label + ".key.der", testpki::PrivateKeyDer(certificate.key));
        write({"--login", "--pin", pin, "--write-object", privatePath, "--type", "privkey", "--label", label, "--id",
               idHex});
    }
}
