// SPDX-License-Identifier: Apache-2.0
// Showing a certificate: by the button on the main window's thread, or by a double click
// on a detached worker that claims viewBusy atomically (at most one such view at a time)
// and hands its refresh to the main window by posting WM_APP_VIEW_DONE.
#include <cstring>
#include <memory>

#include "app/ClientSession.h"
#include "app/MainWindow.h"
#include "app/PresenceMonitor.h"
#include "repository/Repository.h"
#include "token/TokenLibrary.h"

namespace {
constexpr char VIEW_FAILED_TEXT[] = "Erro, n\343o foi poss\355vel visualizar o certificado do seu Keldar";
}

void SetStatusTextForView() { SetStatusText("Lendo certificado do Keldar, aguarde..."); }

DWORD ViewCertificateThread(void* parameter) {
    std::unique_ptr<char[]> label(static_cast<char*>(parameter));
    ClientSession& s = Session();
    if (s.viewBusy.exchange(1) == 1) return 0;
    if (TokViewCertificate(label.get()) != 0) {
        MessageBoxA(nullptr, VIEW_FAILED_TEXT, "Erro", MB_OK | MB_ICONERROR);
        PostMessageA(s.hMainDlg, WM_APP_VIEW_DONE, 0, 0);
    }
    s.viewBusy.store(0);
    PostMessageA(s.hMainDlg, WM_APP_VIEW_DONE, 0, 0);
    return 0;
}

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
    if (TokViewCertificate(s.selectedLabel) != 0) {
        MessageBoxA(nullptr, VIEW_FAILED_TEXT, "Erro", MB_OK | MB_ICONERROR);
    }
    s.selectedLabel[0] = '\0';
    ProbeToken();
}
