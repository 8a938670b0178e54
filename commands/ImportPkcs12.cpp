// SPDX-License-Identifier: Apache-2.0
// "Importar &PKCS#12": one PKCS#12 file, its password and a name on the token; the
// library imports the key pair and certificate with the cached PIN, the status line
// counting the objects stored, and the tree is rebuilt.
#include <cstdio>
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
const char kImportingProgress[] = "Aguarde, importando o certificado para o Keldar... (%d de %d)";
const char kOneLeftOut[] =
    "O certificado foi importado. O arquivo trazia tamb\351m 1 certificado de outra autoridade, fora da cadeia "
    "do seu certificado, que n\343o foi gravado no Keldar.";
const char kSomeLeftOut[] =
    "O certificado foi importado. O arquivo trazia tamb\351m %d certificados de outras autoridades, fora da "
    "cadeia do seu certificado, que n\343o foram gravados no Keldar.";
const char kCaptionInformation[] = "Informa\347\343o";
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

// What the library tells while it imports: the status line counts the objects stored,
// and the CA certificates it left out are counted for the person.
class ImportWatch final : public ImportListener {
public:
    void ObjectsStored(int done, int total) override {
        char text[sizeof kImportingProgress + 24];
        std::snprintf(text, sizeof text, kImportingProgress, done, total);
        SetStatusText(text);
        UpdateWindow(Session().hMainDlg);  // the import holds the thread: paint now
    }
    void AuthoritiesLeftOut(int count) override { leftOut = count; }

    int leftOut = 0;
};

// The library call with this command's own path, password and name: the notice box
// leaves the main window usable, and another import may run from it meanwhile.
int ImportChosenFile(const char* path, const char* password, const char* name, ImportWatch& watch) {
    ClientSession& s = Session();
    const ImportListening listening(watch);
    return TokImportPkcs12(path, s.pin, TextLength(s.pin), password, name);
}

// A file may carry CA certificates besides its own chain; they are not stored, and the
// person is told how many.
void ReportLeftOut(int count) {
    if (count <= 0) return;
    char text[sizeof kSomeLeftOut + 16];
    if (count == 1) {
        CopyText(text, static_cast<int>(sizeof text), kOneLeftOut);
    } else {
        std::snprintf(text, sizeof text, kSomeLeftOut, count);
    }
    MessageBoxA(nullptr, text, kCaptionInformation, MB_OK | MB_ICONINFORMATION);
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
    ImportWatch watch;
    if (const int result = ImportChosenFile(path, answer.password.c_str(), answer.name, watch); result != 0) {
        ShowErrorBoxWithDetail(kImportFailed, StoreFullDetail(result));
        RefreshTwice();
        return;
    }
    ReportLeftOut(watch.leftOut);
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
