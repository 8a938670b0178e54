// SPDX-License-Identifier: Apache-2.0
// The client as a person uses it, on the embedded token: a fresh SoftHSM2 token made by
// the same start-up code as the program's (label "Keldar", user PIN the factory PIN),
// the real PKCS#11 library, and the headless backend as the person's eyes and hands.
// Restart() ends the client and starts it again on the same token.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ClientFixture.h"
#include "tests/support/Pkcs11Tool.h"
#include "tests/support/TestPki.h"
#include "token/pkcs11/Pkcs11Library.h"

class EmbeddedTokenClient : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the main window (or opens it again after Restart()).
    void Start();
    // Ends the client (library released) and starts it again on the same token.
    void Restart();

    // Logs in through "&Configurar" with `pin`; a factory PIN leads into the change,
    // where `newPin` (when not empty) is typed and confirmed.
    void LogIn(const std::string& pin, const std::string& newPin = {});
    // Messages shown since the last call.
    std::vector<std::string> NewBoxTexts();
    std::vector<std::string> TreeLines();
    std::string Status() { return ui->Text(main, IDC_STATUS); }
    std::string LabelField() { return ui->Text(main, IDC_TOKEN_LABEL); }
    bool Enabled(int id) { return ui->Enabled(main, id); }
    void ClickEntry(const std::string& text);
    // "Importar PKCS#12" with the file chosen in its dialog, its password and the name
    // typed, and Enter.
    void ImportPkcs12(const std::string& path, const std::string& password, const std::string& name);
    // Lets the presence timer tick (the refresh a login or import asked for).
    void Idle(DWORD milliseconds = 2000) { ui->AdvanceTime(milliseconds); }

    // pkcs11-tool on the same token.
    Pkcs11Tool Tool() const { return Pkcs11Tool(m_module); }
    std::vector<ListedObject> Objects(const std::string& pin) const { return Tool().ListObjects(pin); }
    // Writes a certificate and its public key (and, with a PIN, its private key) with
    // pkcs11-tool under `label` and id `idHex`.
    void WriteIdentityWithTool(const std::string& label, const std::string& idHex, const std::string& pin = {});

    std::unique_ptr<headless::HeadlessBackend> ui;
    std::unique_ptr<Pkcs11Library> library;
    HWND main = nullptr;
    Settings settings;
    testpki::TempDir home;
    testpki::TempDir files;
    std::vector<std::vector<std::uint8_t>> viewed;

private:
    std::string m_module;
    std::string m_dataDir;
    size_t m_boxesSeen = 0;
};
