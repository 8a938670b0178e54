// SPDX-License-Identifier: Apache-2.0
// The process-wide session record and the return to the "not logged in" state.
#include "session/ClientSession.h"

#include <cstring>

#include "res/resource.h"
#include "token/TokenLibrary.h"
#include "x509/SecureBytes.h"

namespace {
ClientSession g_session{};
}

ClientSession& Session() { return g_session; }

void ResetClientSessionForStart(const Settings& settings) {
    ClientSession& s = g_session;
    // The cached PIN and the PKCS#12 password live in this record: its pages stay out of
    // any core file.
    KeepOutOfCore(&s, sizeof s);
    SecureWipe(s.pin, sizeof s.pin);
    SecureWipe(s.p12Password, sizeof s.p12Password);
    s.hInstance = nullptr;
    s.hMainDlg = nullptr;
    s.hTree = nullptr;
    s.hImageList = nullptr;
    s.hLabelEdit = nullptr;
    std::memset(s.selectedLabel, 0, sizeof s.selectedLabel);
    s.refreshPending = 0;
    s.changePinMode = 0;
    s.userType = 0;
    s.viewBusy.store(0);
    std::memset(s.p12Name, 0, sizeof s.p12Name);
    s.cursorItem = nullptr;
    s.currentItem = nullptr;
    s.dragging = 0;
    s.dragHitItem = nullptr;
    s.dragPos = DragPosition{0, 0};
    s.dragImage = nullptr;
    s.openFile = OPENFILENAMEA{};
    s.pkcs12Answers.clear();
    s.settings = settings;
    // Nothing after start-up formats with the SO PIN the settings carried: the token
    // library keeps its own copy.
    s.settings.soPin.Wipe();
}

// The library holds the token's login for as long as the client holds a PIN: forgetting
// one tells it to let go.
void ForgetPin() {
    if (g_session.pin[0] != '\0') TokCommand(TOKCMD_LOGOUT, nullptr, 0, nullptr, 0, 0, 0);
    SecureWipe(g_session.pin, sizeof g_session.pin);
}

void ForgetSessionSecrets() {
    // The token is told nothing: the window's close lets the library go right after, and
    // finalising the module ends any login it holds.
    SecureWipe(g_session.pin, sizeof g_session.pin);
    SecureWipe(g_session.p12Password, sizeof g_session.p12Password);
}

void CopyText(char* field, int fieldSize, const char* text) {
    if (fieldSize <= 0) return;
    int i = 0;
    for (; text != nullptr && i < fieldSize - 1 && text[i] != '\0'; ++i) field[i] = text[i];
    field[i] = '\0';
}

void ResetSession() {
    ClientSession& s = g_session;
    for (int id :
         {IDC_IMPORT_CER, IDC_DELETE, IDC_IMPORT_PKCS12, IDC_MODIFY_LABEL, IDC_FORMAT, IDC_CONFIGURE, IDC_VIEW}) {
        EnableWindow(GetDlgItem(s.hMainDlg, id), FALSE);
    }
    ForgetPin();
    CopyText(s.selectedLabel, sizeof s.selectedLabel, RESET_SELECTION_MARKER);
    s.selectedOrdinal = 0;
}
