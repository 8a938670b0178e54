// SPDX-License-Identifier: Apache-2.0
#include "tests/modules/StackClient.h"

#include <gtest/gtest.h>

#include <sstream>

#include "maindialog/MainDialog.h"
#include "res/Resources.h"
#include "session/ClientSession.h"
#include "tests/support/TreeEntryClick.h"

// Order matters: the backend is installed before the library loads, and the library is set before
// the session reset and the main dialog open, because the dialog probes the token when it opens.
// m_boxesSeen restarts at 0 because the new backend's box list starts empty. On a load failure
// m_ui stays set, so a later Stop still unhooks it.
bool StackClient::Start(const std::string& modulePath, const Settings& settings, std::string& error) {
    m_ui = std::make_unique<headless::HeadlessBackend>(ClientResources());
    SetBackend(m_ui.get());
    Pkcs11Library::Options options;
    options.modulePath = modulePath;
    options.soPin = settings.soPin;
    options.viewer = [](const std::uint8_t* der, std::size_t length) { return ShowCertificateViewer(der, length); };
    m_library = Pkcs11Library::Load(options, error);
    if (!m_library) return false;
    SetTokenLibrary(m_library.get());
    ResetClientSessionForStart(settings);
    m_boxesSeen = 0;
    m_main = m_ui->OpenDialogForTest(IDD_MAIN, MainDlgProc);
    return true;
}

// Workers are awaited before the library and backend are unhooked, so no worker still uses them.
// Because m_ui is reset, a second call, as from the destructor, returns at once.
void StackClient::Stop() {
    if (!m_ui) return;
    m_ui->WaitForWorkers();
    SetTokenLibrary(nullptr);
    SetBackend(nullptr);
    m_library.reset();
    m_ui.reset();
}

void StackClient::LogIn(const std::string& pin, const std::string& newPin) {
    // The handler is registered before the click so it runs when the login dialog opens. If the
    // dialog closes after the first OK, the login is over. If it stays open, a factory-PIN change
    // is assumed and newPin is typed twice. Any dialog still open is then escaped.
    m_ui->OnDialog(IDD_LOGIN, [this, pin, newPin](HWND dialog) {
        m_ui->Type(dialog, IDC_PIN, pin);
        m_ui->Click(dialog, IDC_LOGIN_OK);
        if (m_ui->FindDialog(IDD_LOGIN) == nullptr) return;
        if (!newPin.empty()) {
            m_ui->Type(dialog, IDC_NEW_PIN, newPin);
            m_ui->Type(dialog, IDC_CONFIRM_PIN, newPin);
            m_ui->Click(dialog, IDC_LOGIN_OK);
        }
        if (m_ui->FindDialog(IDD_LOGIN) != nullptr) m_ui->PressEscape(dialog);
    });
    m_ui->Click(m_main, IDC_CONFIGURE);
}

void StackClient::ImportCertificates(const std::vector<std::string>& paths) {
    // Without a multi-select list the handler declines. Otherwise it fills the list and also puts
    // the first path in lpstrFile, so paths must not be empty.
    m_ui->OnFileDialog([paths](OPENFILENAMEA& record) {
        if (record.lpSelectedPaths == nullptr) return false;
        record.lpSelectedPaths->count = static_cast<int>(paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i)
            CopyText(record.lpSelectedPaths->paths[i], PathList::kMaxPath, paths[i].c_str());
        CopyText(record.lpstrFile, static_cast<int>(record.nMaxFile), paths.front().c_str());
        return true;
    });
    m_ui->Click(m_main, IDC_IMPORT_CER);
}

void StackClient::ImportPkcs12(const std::string& path, const std::string& password, const std::string& name) {
    // Both handlers are queued before the click: first the file choice, then the PKCS#12 dialog's
    // passphrase and name.
    m_ui->OnFileDialog([path](OPENFILENAMEA& record) {
        CopyText(record.lpstrFile, static_cast<int>(record.nMaxFile), path.c_str());
        return true;
    });
    m_ui->OnDialog(IDD_PKCS12, [this, password, name](HWND dialog) {
        m_ui->Type(dialog, IDC_P12_PASSPHRASE, password);
        m_ui->Type(dialog, IDC_P12_NAME, name);
        m_ui->PressEnter(dialog);
    });
    m_ui->Click(m_main, IDC_IMPORT_PKCS12);
}

void StackClient::Relabel(const std::string& label) {
    m_ui->OnDialog(IDD_LABEL, [this, label](HWND dialog) {
        m_ui->Type(dialog, IDC_NEW_LABEL, label);
        m_ui->PressEnter(dialog);
    });
    m_ui->Click(m_main, IDC_MODIFY_LABEL);
}

void StackClient::Format() {
    // Two handlers, one for each of the format's two questions, both answering yes.
    m_ui->OnMessageBox([](const headless::MessageBoxRecord&) { return IDYES; });
    m_ui->OnMessageBox([](const headless::MessageBoxRecord&) { return IDYES; });
    m_ui->Click(m_main, IDC_FORMAT);
}

void StackClient::Delete(const std::string& entry) {
    // A missing entry records a failure, but the delete button is still clicked.
    ClickEntry(entry);
    m_ui->OnMessageBox([](const headless::MessageBoxRecord&) { return IDYES; });
    m_ui->Click(m_main, IDC_DELETE);
}

void StackClient::ClickEntry(const std::string& text) {
    if (!ClickTreeEntry(*m_ui, Session().hTree, text)) ADD_FAILURE() << "no tree entry " << text;
}

// Returns the records past the last count seen. For example, with 5 boxes in all and 3 seen, it
// returns the last 2 and sets the count to 5.
std::vector<headless::MessageBoxRecord> StackClient::NewBoxes() {
    std::vector<headless::MessageBoxRecord> all = m_ui->MessageBoxes();
    std::vector<headless::MessageBoxRecord> fresh(all.begin() + static_cast<std::ptrdiff_t>(m_boxesSeen), all.end());
    m_boxesSeen = all.size();
    return fresh;
}

std::vector<std::string> StackClient::TreeLines() const {
    std::vector<std::string> lines;
    for (const headless::TreeEntry& e : m_ui->Tree(Session().hTree))
        lines.push_back(std::string(2 * e.depth, ' ') + e.text);
    return lines;
}

std::string Describe(const std::vector<headless::MessageBoxRecord>& boxes) {
    std::ostringstream out;
    // One line per box, written as "[caption] text", for assertion messages.
    for (const headless::MessageBoxRecord& box : boxes) out << "[" << box.caption << "] " << box.text << "\n";
    return out.str();
}
