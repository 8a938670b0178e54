// SPDX-License-Identifier: Apache-2.0
// The presence monitor. Presence is polled: every tick, and at the end of most commands,
// the probe asks the library for label and slot and switches the window between its
// present and absent states. The probe writes "Nenhum Keldar conectado" before it asks,
// rebuilds the tree once on removal and once on return (refreshPending), and re-arms the
// timer at its very end, so a probe always leaves it at 2000 ms.
#include <cstdio>
#include <cstring>

#include "presence/PresenceMonitor.h"
#include "repository/Repository.h"
#include "res/resource.h"
#include "session/ClientSession.h"
#include "session/StatusLine.h"
#include "token/TokenLibrary.h"

namespace {

constexpr int LABEL_BUFFER_SIZE = 32;
constexpr int STATUS_TEXT_SIZE = 64;

int OnTokenAbsent() {
    ClientSession& s = Session();
    ResetSession();
    if (s.refreshPending == 0) RefreshRepository();
    s.refreshPending = 1;
    SetTimer(s.hMainDlg, ID_PROBE_TIMER, PROBE_PERIOD_MS, nullptr);
    EnableWindow(s.hTree, FALSE);
    return -1;
}

int OnTokenPresent(char* label, const BYTE* slotRecord) {
    ClientSession& s = Session();
    if (s.refreshPending == 1) {
        s.refreshPending = 0;
        RefreshRepository();
    }
    s.refreshPending = 0;

    label[LABEL_BUFFER_SIZE - 1] = '\0';
    SetDlgItemTextA(s.hMainDlg, IDC_TOKEN_LABEL, label);

    char status[STATUS_TEXT_SIZE];
    std::snprintf(status, sizeof status, "Keldar conectado no slot: %d",
                  static_cast<int>(static_cast<signed char>(slotRecord[0])));
    SetDlgItemTextA(s.hMainDlg, IDC_STATUS, status);

    for (int id : {IDC_CONFIGURE, IDC_VIEW, IDC_FORMAT}) EnableWindow(GetDlgItem(s.hMainDlg, id), TRUE);
    EnableWindow(s.hTree, TRUE);
    SetTimer(s.hMainDlg, ID_PROBE_TIMER, PROBE_PERIOD_MS, nullptr);
    return 0;
}

}  // namespace

int ProbeToken() {
    SetStatusText("Nenhum Keldar conectado");

    char label[LABEL_BUFFER_SIZE];
    std::memset(label, ' ', sizeof label);
    BYTE slotRecord[2] = {1, 1};

    int result = TokCommand(TOKCMD_GET_INFO, label, LABEL_BUFFER_SIZE, slotRecord, 0, 0, 0);
    if (result != 0) return OnTokenAbsent();
    return OnTokenPresent(label, slotRecord);
}

void RefreshTwice() {
    Sleep(100);
    ProbeToken();
    RefreshRepository();
    Sleep(100);
    ProbeToken();
    RefreshRepository();
}
