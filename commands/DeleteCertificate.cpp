// SPDX-License-Identifier: Apache-2.0
// "&Excluir Certificado": deletes the certificate selected in the tree, together with
// its keys, after a warning.
#include <cstring>

#include "commands/CommandText.h"
#include "commands/Commands.h"
#include "commands/FailureDetail.h"
#include "presence/PresenceMonitor.h"
#include "repository/Repository.h"
#include "session/ClientSession.h"
#include "token/TokenLibrary.h"

namespace {

const char kNothingSelected[] = "Erro, por favor selecione um certificado para ser excluido";
const char kQuestion[] =
    "Voc\352 est\341 prestes a excluir este certicado e suas chaves do seu Keldar. Voc\352 realmente deseja "
    "prosseguir?";
const char kDeleteFailed[] = "Erro, n\343o foi poss\355vel excluir o certificado do seu Keldar";

// After a reset the selection holds the marker "1111", which is no choice of the
// person's: it counts as nothing selected, so that a certificate which happens to carry
// that name is never deleted unasked.
bool NothingSelected(const char* selection) {
    return selection[0] == '\0' || std::strcmp(selection, RESET_SELECTION_MARKER) == 0;
}

void ProbeAndRebuild() {
    ProbeToken();
    RefreshRepository();
}

}  // namespace

void DeleteCertificateCommand() {
    ClientSession& s = Session();
    KillTimer(s.hMainDlg, ID_PROBE_TIMER);
    if (NothingSelected(s.selectedLabel)) {
        ShowErrorBox(kNothingSelected);
        ProbeAndRebuild();
        return;
    }
    // Declined: nothing at all happens, and the timer stays stopped until the next probe.
    if (MessageBoxA(nullptr, kQuestion, "Aten\347\343o", MB_YESNO | MB_ICONWARNING) == IDNO) return;
    if (const int result = TokDeleteCertificate(s.selectedLabel, s.pin, TextLength(s.pin)); result != 0) {
        ShowErrorBoxWithDetail(kDeleteFailed, StoreFullDetail(result));
        ProbeAndRebuild();
    }
    s.refreshPending = 1;
    ProbeAndRebuild();
    // Emptied only after the last rebuild.
    s.selectedLabel[0] = '\0';
}
