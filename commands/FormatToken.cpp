// SPDX-License-Identifier: Apache-2.0
// "&Formatar": initializes the token after two questions. Every object on it is destroyed
// and the user PIN becomes the factory PIN, which the window then holds as its PIN.
#include "commands/CommandText.h"
#include "commands/Commands.h"
#include "commands/FailureDetail.h"
#include "commands/WipedBuffer.h"
#include "presence/PresenceMonitor.h"
#include "repository/Repository.h"
#include "session/ClientSession.h"
#include "session/StatusLine.h"
#include "token/TokenLibrary.h"

namespace {

constexpr int kMessageSize = 512;

const char kCaptionNotice[] = "Aten\347\343o";
const char kCaptionInformation[] = "Informa\347\343o";

const char kFormatting[] = "Formatando o seu Keldar, aguarde...";
const char kFirstQuestionPrefix[] =
    "Voc\352 est\341 prestes a Formatar (Initialize) o seu Keldar apagando todo seu conte\372do inclusive "
    "todos os certificados e modificando o PIN/senha para o padr\343o de f\341brica (";
const char kFirstQuestionSuffix[] = "). Voc\352 realmente deseja prosseguir?";
const char kSecondQuestion[] =
    "Ao FORMATAR seu Keldar todos os certificados ser\343o destru\355dos e n\343o \351 poss\355vel "
    "recupera-los, voc\352 dever\341 entrar em contato com a Autoridade Certificadora de sua "
    "prefer\352ncia para gerar os novos e revogar estes que ser\343o destru\355dos. Voc\352 realmente "
    "deseja prosseguir?";
const char kFormattedPrefix[] = "Token formatado (initialized) com sucesso, seu novo pin \351 (";
const char kFormattedSuffix[] = ").";
const char kFormatFailed[] =
    "Erro, n\343o foi poss\355vel formatar (INITIALZE) o seu Keldar, conecte-o novamente no computador e "
    "tente novamente.";

// A question goes on unless the answer is No; No is the button Enter presses, so that
// two presses of Enter never wipe the token.
bool Declined(const char* question) {
    return MessageBoxA(nullptr, question, kCaptionNotice, MB_YESNO | MB_ICONERROR | MB_DEFBUTTON2) == IDNO;
}

bool ConfirmFormat() {
    char first[kMessageSize];
    ComposeText(first, sizeof first, kFirstQuestionPrefix, Session().settings.factoryPin, kFirstQuestionSuffix);
    if (Declined(first)) return false;
    return !Declined(kSecondQuestion);
}

void ReportFormatted() {
    char text[kMessageSize];
    ComposeText(text, sizeof text, kFormattedPrefix, Session().settings.factoryPin, kFormattedSuffix);
    MessageBoxA(nullptr, text, kCaptionInformation, MB_OK | MB_ICONINFORMATION);
    ProbeToken();
    RefreshRepository();
}

// The token kept its user PIN, so the refresh's rebuilds run with the PIN the window held
// before: logging in with the factory PIN would cost the person a try of their PIN at
// each rebuild, and a real token locks it after a few. Only then is the window logged
// out. A second line says why when the token or the settings tell: no SO PIN configured,
// the SO PIN refused, locked or at its last try.
void ReportFormatFailed(int result, const char* previousPin) {
    ShowErrorBoxWithDetail(kFormatFailed, FormatFailureDetail(result));
    CopyText(Session().pin, sizeof Session().pin, previousPin);
    RefreshTwice();
    ResetSession();
}

}  // namespace

void FormatCommand() {
    ClientSession& s = Session();
    KillTimer(s.hMainDlg, ID_PROBE_TIMER);
    SetStatusText(kFormatting);
    if (!ConfirmFormat()) {
        ProbeToken();
        RefreshRepository();
        return;
    }
    WipedBuffer<PIN_SIZE> previousPin;
    CopyText(previousPin.data(), previousPin.size(), s.pin);
    CopyText(s.pin, sizeof s.pin, s.settings.factoryPin.c_str());
    const int result = TokCommand(TOKCMD_INITIALIZE, s.pin, TextLength(s.pin), nullptr, 0, 0, 0);
    if (result != 0) {
        ReportFormatFailed(result, previousPin.c_str());
        return;
    }
    ReportFormatted();
}
