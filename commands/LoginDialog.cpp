// SPDX-License-Identifier: Apache-2.0
// "&Configurar": the login dialog. The token verifies the typed PIN; an accepted PIN is
// cached and the login-only commands are enabled, a factory PIN leads into the PIN
// change instead, and with its box ticked the same dialog changes the PIN. A refusal
// shows the login failure text, and on a second line what the token says of its PIN
// (locked, one try left, tries spent) or that it is blank.
#include <cstring>

#include "commands/CommandText.h"
#include "commands/Commands.h"
#include "commands/FailureDetail.h"
#include "commands/WipedBuffer.h"
#include "presence/PresenceMonitor.h"
#include "repository/Repository.h"
#include "res/resource.h"
#include "session/ClientSession.h"
#include "session/StatusLine.h"
#include "token/TokenLibrary.h"

namespace {

constexpr int kPinFieldLimit = 10;
constexpr DWORD kClearPinPauseMs = 10;
constexpr DWORD kChangeDonePauseMs = 1000;
constexpr int kMessageSize = 512;

using PinBuffer = WipedBuffer<PIN_SIZE>;

const char kCaptionNotice[] = "Aten\347\343o";

const char kWarningText[] =
    "Aten\347\343o: Este dispositivo possui um controle de tentativas para acesso com PIN/Senha, se este "
    "n\372mero for ultrapassado o seu token ser\341 bloqueado e os dados nele armazenados ser\343o "
    "destru\355dos. A senha do usu\341rio no padr\343o do fabricante \351 : ";
const char kLoginFailed[] = "Erro, n\343o foi poss\355vel fazer o login.";
const char kPinEmpty[] = "Erro, digite o seu PIN/senha e pressione o bot\343o (OK).";
const char kDefaultPinPrefix[] = "A senha (";
const char kDefaultPinSuffix[] =
    ") \351 uma senha padr\343o e deve ser alterada por raz\365es de seguran\347a, por favor adicione seu novo "
    "PIN/senha, confirme e pressione o bot\343o (OK).";
const char kSameAsCurrent[] = "Erro, o novo PIN/senha n\343o pode ser igual o PIN/senha anterior.";
const char kFactoryPinPrefix[] = "Erro, o novo PIN/senha n\343o pode ser (";
const char kFactoryPinSuffix[] = ").";
const char kConfirmationDiffers[] = "Erro, verifique o novo PIN/senha.";
const char kLoggedIn[] = "Keldar autenticado...";
const char kPinChanged[] = "Token autenticado...";

bool SameText(const char* typed, const std::string& setting) { return std::strcmp(typed, setting.c_str()) == 0; }

void EnableMainControl(int id, BOOL enable) { EnableWindow(GetDlgItem(Session().hMainDlg, id), enable); }

// The commands that need the PIN the window holds.
void EnableLoginOnlyCommands(BOOL enable) {
    for (int id : {IDC_IMPORT_CER, IDC_DELETE, IDC_IMPORT_PKCS12, IDC_MODIFY_LABEL}) EnableMainControl(id, enable);
}

// The failure of a step of OK: its message, then the window is brought up to date while
// the dialog stays open.
void FailPress(const char* text, const char* detail = nullptr) {
    ShowErrorBoxWithDetail(text, detail);
    RefreshTwice();
}

void ShowDefaultPinNotice(const std::string& factoryPin) {
    char text[kMessageSize];
    ComposeText(text, sizeof text, kDefaultPinPrefix, factoryPin, kDefaultPinSuffix);
    MessageBoxA(nullptr, text, kCaptionNotice, MB_OK);
}

// A factory PIN is accepted by the token but never cached: the person must choose
// another. The library lets go of the login it took with it, as for any PIN the client
// does not keep.
void DemandPinChange(HWND dialog, const std::string& factoryPin) {
    TokCommand(TOKCMD_LOGOUT, nullptr, 0, nullptr, 0, 0, 0);
    ShowDefaultPinNotice(factoryPin);
    SendDlgItemMessageA(dialog, IDC_CHANGE_PIN, BM_CLICK, 0, 0);
}

void OnLoginInit(HWND dialog) {
    ClientSession& s = Session();
    char warning[kMessageSize];
    ComposeText(warning, sizeof warning, kWarningText, s.settings.factoryPin, "");
    SetDlgItemTextA(dialog, IDC_LOGIN_WARNING, warning);
    s.changePinMode = 0;
    SendDlgItemMessageA(dialog, IDC_USER, BM_CLICK, 0, 0);
}

void OnUser(HWND dialog) {
    Session().userType = 0;
    SendDlgItemMessageA(dialog, IDC_PIN, EM_LIMITTEXT, kPinFieldLimit, 0);
    SendDlgItemMessageA(dialog, IDC_NEW_PIN, EM_LIMITTEXT, kPinFieldLimit, 0);
    SendDlgItemMessageA(dialog, IDC_CONFIRM_PIN, EM_LIMITTEXT, kPinFieldLimit, 0);
    SetFocus(GetDlgItem(dialog, IDC_PIN));
    Sleep(kClearPinPauseMs);
    SetDlgItemTextA(dialog, IDC_PIN, "");
}

void OnSecurityOfficer() { Session().userType = 1; }

// The handler follows changePinMode, not the box; a field that is disabled keeps its text.
void OnChangePinBox(HWND dialog) {
    ClientSession& s = Session();
    if (s.changePinMode == 0) {
        EnableWindow(GetDlgItem(dialog, IDC_NEW_PIN), TRUE);
        EnableWindow(GetDlgItem(dialog, IDC_CONFIRM_PIN), TRUE);
        s.changePinMode = 1;
        return;
    }
    s.changePinMode = 0;
    EnableWindow(GetDlgItem(dialog, IDC_NEW_PIN), FALSE);
    EnableWindow(GetDlgItem(dialog, IDC_CONFIRM_PIN), FALSE);
}

void CompleteLogin(HWND dialog, const char* typed) {
    ClientSession& s = Session();
    s.refreshPending = 1;
    CopyText(s.pin, sizeof s.pin, typed);
    RefreshTwice();
    SetStatusText(kLoggedIn);
    EnableLoginOnlyCommands(TRUE);
    EnableMainControl(IDC_CONFIGURE, FALSE);
    s.refreshPending = 1;
    SetTimer(s.hMainDlg, ID_PROBE_TIMER, LOGGED_IN_PROBE_PERIOD_MS, nullptr);
    EndDialog(dialog, 0);
}

void LoginPress(HWND dialog) {
    const Settings& settings = Session().settings;
    PinBuffer typed;
    GetDlgItemTextA(dialog, IDC_PIN, typed.data(), typed.size());
    const int result = TokCommand(TOKCMD_LOGIN, typed.data(), TextLength(typed.c_str()), nullptr, 0, 0, 0);
    if (result != 0) {
        FailPress(kLoginFailed, LoginFailureDetail(result));
        return;
    }
    if (SameText(typed.c_str(), settings.factoryPin)) {
        DemandPinChange(dialog, settings.factoryPin);
        return;
    }
    if (SameText(typed.c_str(), settings.altFactoryPin)) {
        DemandPinChange(dialog, settings.altFactoryPin);
        return;
    }
    CompleteLogin(dialog, typed.c_str());
}

// The dialog's own checks of a new PIN, in their order; the first that fails gives its
// message (composed into `message`). True when all pass.
bool NewPinPassesChecks(const char* current, const char* fresh, const char* confirmation, char* message,
                        int messageSize) {
    const Settings& settings = Session().settings;
    if (std::strcmp(fresh, current) == 0) {
        ComposeText(message, messageSize, kSameAsCurrent, "", "");
        return false;
    }
    if (SameText(fresh, settings.factoryPin)) {
        ComposeText(message, messageSize, kFactoryPinPrefix, settings.factoryPin, kFactoryPinSuffix);
        return false;
    }
    if (SameText(fresh, settings.altFactoryPin)) {
        ComposeText(message, messageSize, kFactoryPinPrefix, settings.altFactoryPin, kFactoryPinSuffix);
        return false;
    }
    if (std::strcmp(fresh, confirmation) != 0) {
        ComposeText(message, messageSize, kConfirmationDiffers, "", "");
        return false;
    }
    return true;
}

void CompletePinChange(HWND dialog, const char* fresh) {
    ClientSession& s = Session();
    CopyText(s.pin, sizeof s.pin, fresh);
    SetStatusText(kPinChanged);
    EnableLoginOnlyCommands(TRUE);
    EnableMainControl(IDC_FORMAT, TRUE);
    s.changePinMode = 0;
    Sleep(kChangeDonePauseMs);
    RefreshRepository();
    EndDialog(dialog, 0);
}

void ChangePinPress(HWND dialog) {
    PinBuffer current;
    PinBuffer fresh;
    PinBuffer confirmation;
    GetDlgItemTextA(dialog, IDC_PIN, current.data(), current.size());
    GetDlgItemTextA(dialog, IDC_NEW_PIN, fresh.data(), fresh.size());
    GetDlgItemTextA(dialog, IDC_CONFIRM_PIN, confirmation.data(), confirmation.size());
    char message[kMessageSize];
    if (!NewPinPassesChecks(current.c_str(), fresh.c_str(), confirmation.c_str(), message, sizeof message)) {
        FailPress(message);
        return;
    }
    // No login first: the token verifies the current PIN itself.
    const int result = TokCommand(TOKCMD_CHANGE_PIN, current.data(), TextLength(current.c_str()), fresh.data(),
                                  TextLength(fresh.c_str()), 0, 0);
    if (result != 0) {
        FailPress(kLoginFailed, LoginFailureDetail(result));
        return;
    }
    CompletePinChange(dialog, fresh.c_str());
}

// An empty PIN field is refused before the token is asked, so a token that counts its
// refusals spends no try on it; nothing else changes, and the field takes the focus.
bool PinFieldEmpty(HWND dialog) {
    char first[2] = {};
    GetDlgItemTextA(dialog, IDC_PIN, first, sizeof first);
    if (first[0] != '\0') return false;
    ShowErrorBox(kPinEmpty);
    SetFocus(GetDlgItem(dialog, IDC_PIN));
    return true;
}

// Every press of OK with a PIN typed forgets the cached PIN first, whatever follows; the
// main window's buttons keep their state.
void OnLoginOk(HWND dialog) {
    ClientSession& s = Session();
    if (PinFieldEmpty(dialog)) return;
    s.userType = 0;
    ForgetPin();
    if (s.changePinMode == 0) {
        LoginPress(dialog);
        return;
    }
    ChangePinPress(dialog);
}

void OnLoginCancel(HWND dialog) { EndDialog(dialog, 0); }

// The whole wParam is compared: only a click (notification code 0) of a control counts.
INT_PTR OnLoginCommand(HWND dialog, WPARAM wParam) {
    switch (wParam) {
        case IDC_LOGIN_OK:
            OnLoginOk(dialog);
            return FALSE;
        case IDC_CHANGE_PIN:
            OnChangePinBox(dialog);
            return FALSE;
        case IDCANCEL:
            OnLoginCancel(dialog);
            return TRUE;
        case IDC_USER:
            OnUser(dialog);
            return FALSE;
        case IDC_SO:
            OnSecurityOfficer();
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

void LoginCommand() {
    ClientSession& s = Session();
    KillTimer(s.hMainDlg, ID_PROBE_TIMER);
    DialogBoxParamA(s.hInstance, IDD_LOGIN, nullptr, LoginDlgProc, 0);
}

INT_PTR LoginDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            // The PIN field has the focus (OnUser): FALSE keeps it there, so a PIN typed
            // as soon as the dialog opens goes into it.
            OnLoginInit(dialog);
            return FALSE;
        case WM_COMMAND:
            return OnLoginCommand(dialog, wParam);
        default:
            return FALSE;
    }
}
