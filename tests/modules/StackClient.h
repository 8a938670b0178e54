// SPDX-License-Identifier: Apache-2.0
// The client as a person uses it, on the token of a stack: the real PKCS#11 library over
// the stack's module, the headless backend as the person's eyes and hands. Commands are
// driven through the main window's buttons, as in the end-to-end suite.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/headless/HeadlessBackend.h"
#include "res/resource.h"
#include "session/Settings.h"
#include "token/pkcs11/Pkcs11Library.h"

class StackClient {
public:
    // Loads the module with settings' SO PIN and opens the main window (first probe and
    // rebuild included); false with error when the module would not load.
    [[nodiscard]] bool Start(const std::string& modulePath, const Settings& settings, std::string& error);
    // Closes the window and releases the library (the module is finalised).
    void Stop();
    ~StackClient() { Stop(); }

    // "&Configurar" with pin; a factory PIN leads into the change, where newPin (when
    // not empty) is typed twice. The person gives up on a dialog left open.
    void LogIn(const std::string& pin, const std::string& newPin = {});
    // "Importar" with the files chosen in the file dialog.
    void ImportCertificates(const std::vector<std::string>& paths);
    void ImportPkcs12(const std::string& path, const std::string& password, const std::string& name);
    void Relabel(const std::string& label);
    // "&Formatar", answering yes to both questions.
    void Format();
    // Selects the entry and deletes it, answering yes.
    void Delete(const std::string& entry);
    void ClickEntry(const std::string& text);
    // Lets the presence timer tick.
    void Idle(DWORD milliseconds = 2000) { m_ui->AdvanceTime(milliseconds); }

    // Message boxes shown since the last call.
    std::vector<headless::MessageBoxRecord> NewBoxes();
    std::vector<std::string> TreeLines() const;
    std::string Status() const { return m_ui->Text(m_main, IDC_STATUS); }
    std::string LabelField() const { return m_ui->Text(m_main, IDC_TOKEN_LABEL); }
    bool Enabled(int id) const { return m_ui->Enabled(m_main, id); }
    headless::HeadlessBackend& Ui() { return *m_ui; }
    HWND Main() const { return m_main; }
    Pkcs11Library& Library() { return *m_library; }

private:
    std::unique_ptr<headless::HeadlessBackend> m_ui;
    std::unique_ptr<Pkcs11Library> m_library;
    HWND m_main = nullptr;
    std::size_t m_boxesSeen = 0;
};

// Lines every box text of boxes, for failure messages.
std::string Describe(const std::vector<headless::MessageBoxRecord>& boxes);
