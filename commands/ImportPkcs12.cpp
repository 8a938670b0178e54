// SPDX-License-Identifier: Apache-2.0
// "Importar &PKCS#12": one PKCS#12 file, its password and a name on the token; the
// library imports the key pair and certificate with the cached PIN, and the tree is
// rebuilt.
#include <cstring>

#include "commands/CommandText.h"
#include "commands/Commands.h"
#include "commands/FailureDetail.h"
#include "commands/ImportSupport.h"
#include "commands/WipedBuffer.h"
#include "presence/PresenceMonitor.h"
#include "repository/Repository.h"
#include "res/resource.h"
#include "session/ClientSession.h"
#include "session/StatusLine.h"
#include "token/TokenLibrary.h"
#include "x509/SecureBytes.h"

// What one dialog was answered with. Each command passes its own to its dialog, so an
// import started from the main window while another's dialog or notice is open never
// takes or wipes the other's password and name.
struct Pkcs12Answer {
    WipedBuffer<P12_FIELD_SIZE> password;
    char name[P12_FIELD_SIZE] = {};
};

namespace {

constexpr DWORD kRefreshPauseMs = 100;

// Two entries, then the end of the list: "*.pfx" is in force when the dialog opens.
const char kFilter[] = "*.pfx\0*.pfx\0*.p12\0*.p12\0";

const char kImportFailed[] = "Erro ao importar certificado para o Keldar";
const char kNameMissing[] = "Por favor, selecione um nome para o certificado no dispositivo.";

// The answer record of each open dialog, kept in the session record.
std::map<HWND, Pkcs12Answer*>& OpenAnswers() { return Session().pkcs12Answers; }

void ForgetPassword() {
    ClientSession& s = Session();
    SecureWipe(s.p12Password, sizeof s.p12Password);
}

void EmptyDialogFields() {
    ClientSession& s = Session();
    ForgetPassword();
    std::memset(s.p12Name, 0, sizeof s.p12Name);
}

void OnPkcs12Ok(HWND dialog) {
    ClientSession& s = Session();
    GetDlgItemTextA(dialog, IDC_P12_PASSPHRASE, s.p12Password, sizeof s.p12Password);
    GetDlgItemTextA(dialog, IDC_P12_NAME, s.p12Name, sizeof s.p12Name);
    if (s.p12Name[0] == '\0') {
        MessageBoxA(nullptr, kNameMissing, "Keldar", MB_OK);
        return;
    }
    // The dialog's own command takes the answer now; the session's copy of the password
    // is wiped at once, before any other command can run from a nested loop.
    const auto open = OpenAnswers().find(dialog);
    if (open != OpenAnswers().end()) {
        CopyText(open->second->password.data(), open->second->password.size(), s.p12Password);
        CopyText(open->second->name, sizeof open->second->name, s.p12Name);
    }
    ForgetPassword();
    EndDialog(dialog, IDC_P12_OK);
}

void OnPkcs12Cancel(HWND dialog) {
    EmptyDialogFields();
    EndDialog(dialog, IDCANCEL);
}

INT_PTR OnPkcs12Command(HWND dialog, WPARAM wParam) {
    switch (wParam) {
        case IDC_P12_OK:
            OnPkcs12Ok(dialog);
            return TRUE;
        case IDCANCEL:
            OnPkcs12Cancel(dialog);
            return TRUE;
        default:
            return FALSE;
    }
}

// The refresh after a good import: the flag is set just before the second probe, so that
// probe rebuilds the tree from the token.
void RefreshAfterImport() {
    Sleep(kRefreshPauseMs);
    ProbeToken();
    RefreshRepository();
    Sleep(kRefreshPauseMs);
    Session().refreshPending = 1;
    ProbeToken();
    RefreshRepository();
}

// The library call with this command's own path, password and name: the notice box
// leaves the main window usable, and another import may run from it meanwhile.
int ImportChosenFile(const char* path, const char* password, const char* name) {
    ClientSession& s = Session();
    return TokImportPkcs12(path, s.pin, TextLength(s.pin), password, name);
}

}  // namespace

void ImportPkcs12Command(HWND owner) {
    ClientSession& s = Session();
    KillTimer(s.hMainDlg, ID_PROBE_TIMER);
    char path[IMPORT_PATH_SIZE];
    PrepareOpenFile(owner, kFilter, path, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
    if (!RunOpenFile(nullptr)) return;
    Pkcs12Answer answer;
    DialogBoxParamA(s.hInstance, IDD_PKCS12, nullptr, Pkcs12DlgProc, reinterpret_cast<LPARAM>(&answer));
    std::erase_if(OpenAnswers(), [&answer](const auto& open) { return open.second == &answer; });
    if (answer.name[0] == '\0') {
        RefreshTwice();
        return;
    }
    ShowImportNotice();
    if (const int result = ImportChosenFile(path, answer.password.c_str(), answer.name); result != 0) {
        ShowErrorBoxWithDetail(kImportFailed, StoreFullDetail(result));
        RefreshTwice();
        return;
    }
    RefreshAfterImport();
}

// The edits start empty; FALSE, so that the platform sets no default keyboard focus. The
// dialog's answer record comes with WM_INITDIALOG and is let go when the dialog ends.
INT_PTR Pkcs12DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            EmptyDialogFields();
            if (lParam != 0) OpenAnswers()[dialog] = reinterpret_cast<Pkcs12Answer*>(lParam);
            return FALSE;
        case WM_COMMAND:
            return OnPkcs12Command(dialog, wParam);
        default:
            return FALSE;
    }
}
