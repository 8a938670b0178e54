// "Importar &PKCS#12": one PKCS#12 file, its password and a name on the token; the
// library imports the key pair and certificate with the cached PIN, and the tree is
// rebuilt.
#include <cstring>

#include "app/ClientSession.h"
#include "app/MainWindow.h"
#include "app/PresenceMonitor.h"
#include "commands/CommandText.h"
#include "commands/Commands.h"
#include "commands/ImportSupport.h"
#include "commands/WipedBuffer.h"
#include "repository/Repository.h"
#include "res/resource.h"
#include "token/SecureBytes.h"
#include "token/TokenLibrary.h"

namespace {

constexpr DWORD kRefreshPauseMs = 100;

// Two entries, then the end of the list: "*.pfx" is in force when the dialog opens.
const char kFilter[] = "*.pfx\0*.pfx\0*.p12\0*.p12\0";

const char kImportFailed[] = "Erro ao importar certificado para o Keldar";
const char kNameMissing[] = "Por favor, selecione um nome para o certificado no dispositivo.";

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
// leaves the main window usable, and another import started from it meanwhile reuses the
// session's fields.
int ImportChosenFile(const char* path, const char* password, const char* name) {
    ClientSession& s = Session();
    int result = TokImportPkcs12(path, s.pin, TextLength(s.pin), password, name);
    ForgetPassword();
    return result;
}

}  // namespace

void ImportPkcs12Command(HWND owner) {
    ClientSession& s = Session();
    KillTimer(s.hMainDlg, ID_PROBE_TIMER);
    char path[IMPORT_PATH_SIZE];
    PrepareOpenFile(owner, kFilter, path, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
    if (!RunOpenFile(nullptr)) return;
    DialogBoxParamA(s.hInstance, IDD_PKCS12, nullptr, Pkcs12DlgProc, 0);
    if (s.p12Name[0] == '\0') {
        RefreshTwice();
        return;
    }
    WipedBuffer<P12_FIELD_SIZE> password;
    char name[P12_FIELD_SIZE];
    CopyText(password.data(), password.size(), s.p12Password);
    CopyText(name, sizeof name, s.p12Name);
    ShowImportNotice();
    if (ImportChosenFile(path, password.c_str(), name) != 0) {
        ShowErrorBox(kImportFailed);
        RefreshTwice();
        return;
    }
    RefreshAfterImport();
}

// The edits start empty; FALSE, so that the platform sets no default keyboard focus.
INT_PTR Pkcs12DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            EmptyDialogFields();
            return FALSE;
        case WM_COMMAND:
            return OnPkcs12Command(dialog, wParam);
        default:
            return FALSE;
    }
}
