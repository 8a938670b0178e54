// SPDX-License-Identifier: Apache-2.0
// "&Modificar Label": the label dialog, which writes a new label onto the token with the
// cached PIN and shows what the token then holds.
#include "commands/CommandText.h"
#include "commands/Commands.h"
#include "commands/FailureDetail.h"
#include "presence/PresenceMonitor.h"
#include "res/resource.h"
#include "session/ClientSession.h"
#include "token/TokenLibrary.h"

namespace {

constexpr int kLabelSize = 32;

const char kLabelFailed[] = "Erro ao modificar o Label, do seu Keldar";

// The main window stays usable while this dialog is open, so another command may have
// armed the timer meanwhile: stop it again before the token is written.
void OnLabelOk(HWND dialog) {
    ClientSession& s = Session();
    KillTimer(s.hMainDlg, ID_PROBE_TIMER);
    char label[kLabelSize];
    GetDlgItemTextA(dialog, IDC_NEW_LABEL, label, sizeof label);
    const int result = TokCommand(TOKCMD_SET_LABEL, label, TextLength(label), s.pin, TextLength(s.pin), 0, 0);
    if (result != 0) ShowErrorBoxWithDetail(kLabelFailed, StoreFullDetail(result));
    ProbeToken();
    EndDialog(dialog, IDC_LABEL_OK);
}

// No probe here: the timer stays stopped until the next command that probes.
void OnLabelCancel(HWND dialog) { EndDialog(dialog, IDCANCEL); }

INT_PTR OnLabelCommand(HWND dialog, WPARAM wParam) {
    switch (wParam) {
        case IDC_LABEL_OK:
            OnLabelOk(dialog);
            return TRUE;
        case IDCANCEL:
            OnLabelCancel(dialog);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void ModifyLabelCommand() {
    ClientSession& s = Session();
    KillTimer(s.hMainDlg, ID_PROBE_TIMER);
    DialogBoxParamA(s.hInstance, IDD_LABEL, nullptr, LabelDlgProc, 0);
}

// The dialog does nothing on opening: its field starts empty.
INT_PTR LabelDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_COMMAND:
            return OnLabelCommand(dialog, wParam);
        default:
            return FALSE;
    }
}
