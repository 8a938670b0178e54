// SPDX-License-Identifier: Apache-2.0
// "&Ver detalhes": the selected certificate shown on the main window's thread, then a
// probe.
#include <cstring>

#include "commands/Commands.h"
#include "presence/PresenceMonitor.h"
#include "repository/Repository.h"
#include "session/ClientSession.h"
#include "token/TokenLibrary.h"

void ViewCertificateCommand() {
    ClientSession& s = Session();
    KillTimer(s.hMainDlg, ID_PROBE_TIMER);
    SetStatusTextForView();
    if (s.selectedLabel[0] == '\0') {
        MessageBoxA(nullptr, "Erro, por favor selecione um certificado", "Erro", MB_OK | MB_ICONERROR);
        ProbeToken();
        RefreshRepository();
        return;
    }
    if (std::strcmp(s.selectedLabel, NO_CERTIFICATE_TEXT) == 0) return;
    if (TokViewCertificateAt(s.selectedLabel, s.selectedOrdinal) != 0) ShowViewFailure();
    s.selectedLabel[0] = '\0';
    ProbeToken();
}
