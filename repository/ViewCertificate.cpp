// SPDX-License-Identifier: Apache-2.0
// Showing a certificate from the tree: a double click runs the view on a detached worker
// that claims viewBusy atomically (at most one such view at a time) and hands its
// refresh to the main window by posting WM_APP_VIEW_DONE. The button's view (a command)
// shares its status text and its failure box.
#include <memory>

#include "repository/Repository.h"
#include "session/ClientSession.h"
#include "session/StatusLine.h"
#include "token/TokenLibrary.h"

void SetStatusTextForView() { SetStatusText("Lendo certificado do Keldar, aguarde..."); }

void ShowViewFailure() {
    MessageBoxA(nullptr, "Erro, n\343o foi poss\355vel visualizar o certificado do seu Keldar", "Erro",
                MB_OK | MB_ICONERROR);
}

DWORD ViewCertificateThread(void* parameter) {
    std::unique_ptr<ViewRequest> request(static_cast<ViewRequest*>(parameter));
    ClientSession& s = Session();
    if (s.viewBusy.exchange(1) == 1) return 0;
    if (TokViewCertificateAt(request->label, request->ordinal) != 0) {
        ShowViewFailure();
        PostMessageA(s.hMainDlg, WM_APP_VIEW_DONE, 0, 0);
    }
    s.viewBusy.store(0);
    PostMessageA(s.hMainDlg, WM_APP_VIEW_DONE, 0, 0);
    return 0;
}
