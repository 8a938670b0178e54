// SPDX-License-Identifier: Apache-2.0
// "&Excluir Certificado": deletes the certificate selected in the tree, together with
// its keys, after a warning that names its validity. Of several certificates under one
// name, the one the chosen entry shows goes.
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
// The line under the question that tells which certificate goes: a renewed certificate
// carries the name of the one it replaces, and their dates tell them apart.
const char kValidFrom[] = "\n\nV\341lido de ";
const char kValidUntil[] = " at\351 ";
constexpr int kQuestionSize = 512;
const char kDeleteFailed[] = "Erro, n\343o foi poss\355vel excluir o certificado do seu Keldar";

// After a reset the selection holds the marker "1111", which is no choice of the
// person's: it counts as nothing selected, so that a certificate which happens to carry
// that name is never deleted unasked.
bool NothingSelected(const char* selection) {
    return selection[0] == '\0' || std::strcmp(selection, RESET_SELECTION_MARKER) == 0;
}

// The question, with the validity of the chosen certificate when the token gives it.
void ComposeQuestion(char* out, int size) {
    ClientSession& s = Session();
    ComposeText(out, size, kQuestion, "", "");
    char validFrom[TOK_DATE_BUFFER] = {};
    char validUntil[TOK_DATE_BUFFER] = {};
    if (TokCertificateDates(s.selectedLabel, s.selectedOrdinal, validFrom, validUntil) != 0) return;
    validFrom[TOK_DATE_BUFFER - 1] = '\0';
    validUntil[TOK_DATE_BUFFER - 1] = '\0';
    AppendText(out, size, kValidFrom);
    AppendText(out, size, validFrom);
    AppendText(out, size, kValidUntil);
    AppendText(out, size, validUntil);
    AppendText(out, size, ".");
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
    // No is the button Enter presses.
    char question[kQuestionSize];
    ComposeQuestion(question, sizeof question);
    if (MessageBoxA(nullptr, question, "Aten\347\343o", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDNO) return;
    if (const int result = TokDeleteCertificateAt(s.selectedLabel, s.selectedOrdinal, s.pin, TextLength(s.pin));
        result != 0) {
        ShowErrorBoxWithDetail(kDeleteFailed, StoreFullDetail(result));
        ProbeAndRebuild();
    }
    s.refreshPending = 1;
    ProbeAndRebuild();
    // Emptied only after the last rebuild.
    s.selectedLabel[0] = '\0';
}
