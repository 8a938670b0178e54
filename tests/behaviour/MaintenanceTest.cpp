// SPDX-License-Identifier: Apache-2.0
// Formatting the token, changing its label and deleting a certificate: the questions and
// messages a person sees, what the token is asked, and the state each outcome leaves.
#include <algorithm>

#include "commands/Commands.h"
#include "tests/support/ClientFixture.h"

namespace {

// Captions and texts are compared byte for byte, so octal escapes keep each accented character as
// a single byte in the source.
const char kAttention[] = "Aten\347\343o";
const char kFirstQuestion[] =
    "Voc\352 est\341 prestes a Formatar (Initialize) o seu Keldar apagando todo seu conte\372do inclusive "
    "todos os certificados e modificando o PIN/senha para o padr\343o de f\341brica (ROSEBUD). Voc\352 "
    "realmente deseja prosseguir?";
const char kSecondQuestion[] =
    "Ao FORMATAR seu Keldar todos os certificados ser\343o destru\355dos e n\343o \351 poss\355vel "
    "recupera-los, voc\352 dever\341 entrar em contato com a Autoridade Certificadora de sua "
    "prefer\352ncia para gerar os novos e revogar estes que ser\343o destru\355dos. Voc\352 realmente "
    "deseja prosseguir?";
const char kFormatted[] = "Token formatado (initialized) com sucesso, seu novo pin \351 (ROSEBUD).";
const char kFormatFailed[] =
    "Erro, n\343o foi poss\355vel formatar (INITIALZE) o seu Keldar, conecte-o novamente no computador e "
    "tente novamente.";
const char kLabelFailed[] = "Erro ao modificar o Label, do seu Keldar";
const char kSelectFirst[] = "Erro, por favor selecione um certificado para ser excluido";
const char kDeleteQuestion[] =
    "Voc\352 est\341 prestes a excluir este certicado e suas chaves do seu Keldar. Voc\352 realmente deseja "
    "prosseguir?";
const char kDeleteFailed[] = "Erro, n\343o foi poss\355vel excluir o certificado do seu Keldar";

// Both questions make the second button, No, the default, so a stray Enter declines; the format
// question carries the error icon and the delete question the warning icon.
constexpr UINT kQuestionFormat = MB_YESNO | MB_ICONERROR | MB_DEFBUTTON2;
constexpr UINT kQuestionDelete = MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2;
// The same OK-only error style is shared by every failure message below.
constexpr UINT kError = MB_OK | MB_ICONERROR;

// Logged in with "1234" on a token holding Ana (with both keys) and Bruno; the tick
// after the login has run, so the window is idle and "&Configurar" enabled again.
class MaintenanceTest : public ClientTest {
protected:
    // The token contents must be set before StartLoggedIn, because the login's rebuild lists what
    // the fake token holds at that moment.
    void SetUp() override {
        ClientTest::SetUp();
        lib.token.certificates = {"Ana", "Bruno"};
        lib.token.publicKeys = {"Ana"};
        lib.token.privateKeys = {"Ana"};
        StartLoggedIn("1234");
        ui.AdvanceTime(1000);
        Idle();
    }
    // Drops what setup or an earlier step caused; NewBoxes is called only for its effect, so a
    // later NewBoxes returns just the boxes raised after this point.
    void Idle() {
        lib.ClearCalls();
        NewBoxes();
        ui.ClearEvents();
    }
    // One handler is queued per answer and the boxes take them in turn, so {IDYES, IDNO} answers
    // the first question yes and the second no.
    void Answer(std::vector<int> answers) {
        for (int answer : answers) ui.OnMessageBox([answer](const headless::MessageBoxRecord&) { return answer; });
    }
};

// ---- format ------------------------------------------------------------------------

struct FormatCase {
    const char* name;
    // The answers given, in order, to the message boxes the command raises.
    std::vector<int> answers;
    int initializeResult;  // forced result of the format call when it is made
    // Every message box expected, reduced by Simplified to text, caption and style.
    std::vector<Box> boxes;
    // The expected order of token operations as CallTrace names them.
    Lines trace;
    // The PIN cached in the client state once the command has finished.
    std::string pinAfter;
    std::string selectionAfter;
    // Whether the login-only buttons end up disabled.
    bool loggedOut;
};

class FormatTable : public MaintenanceTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatTable, EachOutcomeLeavesItsState) {
    const FormatCase& c = GetParam();
    // The factory PIN comes from the settings, so setting it here fixes both the PIN sent to the
    // format call and the one a success caches.
    S().settings.factoryPin = "ROSEBUD";
    // Choosing an entry first lets each row check whether the outcome keeps the selection or
    // replaces it.
    ClickEntry("Ana");
    // Only the failing row forces the format call's result; the other rows let the fake token
    // carry out the format itself.
    if (c.initializeResult != 0) {
        lib.ForceResult("TokCommand:1", c.initializeResult);
        // The refresh's two rebuilds complete their private-key pass with the PIN held before.
        lib.ScriptResults("TokNextPrivateKey", {TOK_ERR_END, TOK_ERR_END});
    }
    Answer(c.answers);
    // The click runs the whole command synchronously, with both questions answered by the queued
    // handlers.
    ui.Click(main, IDC_FORMAT);

    EXPECT_EQ(Simplified(NewBoxes()), c.boxes);
    EXPECT_EQ(CallTrace(), c.trace);
    EXPECT_EQ(std::string(S().pin), c.pinAfter);
    EXPECT_EQ(std::string(S().selectedLabel), c.selectionAfter);
    // The four login-only buttons are enabled exactly when the row does not end logged out.
    for (int id : {IDC_IMPORT_CER, IDC_DELETE, IDC_IMPORT_PKCS12, IDC_MODIFY_LABEL}) {
        EXPECT_EQ(Enabled(id), !c.loggedOut) << id;
    }
    // The progress text is replaced before the click returns, so it is looked for in the status
    // history rather than in the final status.
    Lines statuses = ui.TextHistory(main, IDC_STATUS);
    EXPECT_TRUE(Contains(statuses, "Formatando o seu Keldar, aguarde..."));
    EXPECT_EQ(Status(), "Keldar conectado no slot: 0") << "the closing probe replaces the progress text";
    // The timer must be armed again after every outcome, the declined ones included.
    EXPECT_TRUE(Timer().has_value());

    std::vector<FakeCall> formats = lib.CallsOf("TokCommand", TOKCMD_INITIALIZE);
    // The declined rows never reach the format call, so no initialize command may have been sent
    // and the argument checks below are skipped.
    if (c.trace.empty() || c.trace.front() != "initialize") {
        EXPECT_TRUE(formats.empty());
        return;
    }
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].args, (Lines{"ROSEBUD", ""}));
    // The lengths are 7 for the seven characters of the factory PIN and 0 for the empty second
    // argument.
    EXPECT_EQ(formats[0].lengths, (std::vector<int>{7, 0}));
    // After a format the token's PIN is the factory PIN; after a failed one it is still the
    // person's, and a login with any other would cost them a try of it.
    const std::string tokenPin = c.initializeResult == 0 ? "ROSEBUD" : "1234";
    std::vector<FakeCall> privateKeys = lib.CallsOf("TokNextPrivateKey");
    ASSERT_FALSE(privateKeys.empty()) << "the rebuilds list private keys with the token's PIN";
    // Every private-key listing, including both in the failed row's two rebuilds, must carry the
    // PIN the token really has at that point.
    for (const FakeCall& call : privateKeys) EXPECT_EQ(call.args[0], tokenPin);
}

// In the failed row the trace shows two probe-and-rebuild rounds before the logout, the cached PIN
// ends empty and the selection ends as the marker "1111", as after a reset; each row's name
// becomes its test's suffix through the last lambda.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, FormatTable,
    ::testing::Values(FormatCase{"DeclinedAtTheFirstQuestion",
                                 {IDNO},
                                 0,
                                 {{kFirstQuestion, kAttention, kQuestionFormat}},
                                 {"probe", "rebuild"},
                                 "1234",
                                 "Ana",
                                 false},
                      FormatCase{"DeclinedAtTheSecondQuestion",
                                 {IDYES, IDNO},
                                 0,
                                 {{kFirstQuestion, kAttention, kQuestionFormat},
                                  {kSecondQuestion, kAttention, kQuestionFormat}},
                                 {"probe", "rebuild"},
                                 "1234",
                                 "Ana",
                                 false},
                      // The window counts as logged in with the factory PIN; no change of PIN is asked for.
                      FormatCase{"Succeeded",
                                 {IDYES, IDYES},
                                 0,
                                 {{kFirstQuestion, kAttention, kQuestionFormat},
                                  {kSecondQuestion, kAttention, kQuestionFormat},
                                  {kFormatted, "Informa\347\343o", MB_OK | MB_ICONINFORMATION}},
                                 {"initialize", "probe", "rebuild"},
                                 "ROSEBUD",
                                 "Ana",
                                 false},
                      // The refresh runs with the PIN held before, and only then is the window logged out.
                      FormatCase{"Failed",
                                 {IDYES, IDYES},
                                 TOK_ERR_GENERAL,
                                 {{kFirstQuestion, kAttention, kQuestionFormat},
                                  {kSecondQuestion, kAttention, kQuestionFormat},
                                  {kFormatFailed, "Erro", kError}},
                                 {"initialize", "probe", "rebuild", "probe", "rebuild", "logout"},
                                 "",
                                 "1111",
                                 true}),
    [](const auto& row) { return std::string(row.param.name); });

// No factory PIN is set here, so the value expected both on the fake token and in the cache is the
// fixture's own factory PIN.
TEST_F(MaintenanceTest, AFormattedTokenIsEmptyAndTheFactoryPinIsCachedWithoutAskingForAChange) {
    Answer({IDYES, IDYES});
    ui.Click(main, IDC_FORMAT);
    EXPECT_EQ(lib.token.userPin, "MARIGOLD");
    EXPECT_STREQ(S().pin, "MARIGOLD");
    // A formatted token holds no certificates, so the rebuild leaves only the placeholder entry.
    EXPECT_EQ(TreeLines(), (Lines{"Nenhum certificado encontrado."}));
    // No login dialog opens, because the format caches the new PIN itself.
    EXPECT_EQ(ui.FindDialog(IDD_LOGIN), nullptr);
}

// ---- relabel -----------------------------------------------------------------------

struct LabelCase {
    const char* name;
    // What is typed into the dialog's field.
    std::string typed;
    // What is expected to reach the token as the new label.
    std::string sent;
};

class LabelTable : public MaintenanceTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(LabelTable, TheTypedLabelIsWrittenWithTheCachedPinAndTheProbeShowsIt) {
    const LabelCase& c = GetParam();
    // The handler checks that the field starts empty, types the label and clicks OK, all inside
    // the dialog's modal loop.
    ui.OnDialog(IDD_LABEL, [&](HWND d) {
        EXPECT_EQ(ui.Text(d, IDC_NEW_LABEL), "") << "the field starts empty";
        ui.Type(d, IDC_NEW_LABEL, c.typed);
        ui.Click(d, IDC_LABEL_OK);
    });
    ui.Click(main, IDC_MODIFY_LABEL);

    std::vector<FakeCall> writes = lib.CallsOf("TokCommand", TOKCMD_SET_LABEL);
    ASSERT_EQ(writes.size(), 1u);
    // The label goes first and the cached PIN second, with no extra login.
    EXPECT_EQ(writes[0].args, (Lines{c.sent, "1234"}));
    // The recorded lengths are the label's own length, 0 for the empty row, and 4 for the cached
    // PIN.
    EXPECT_EQ(writes[0].lengths, (std::vector<int>{static_cast<int>(c.sent.size()), 4}));
    // A successful write is followed by a probe only, with no tree rebuild.
    EXPECT_EQ(CallTrace(), (Lines{"set-label", "probe"}));
    // The label field shows 31 characters padded with spaces: a 12-character label gets 19
    // trailing spaces and the 31-character row gets none.
    EXPECT_EQ(ui.Text(main, IDC_TOKEN_LABEL), c.sent + std::string(31 - c.sent.size(), ' '));
    EXPECT_TRUE(NewBoxes().empty());
    EXPECT_TRUE(Contains(ui.Events(), "dialog 150 end 1084"));
    // The probe at the end re-arms the timer at its 2000 ms interval.
    EXPECT_EQ(Timer(), 2000u);
}

// In the CutTo31 row 40 characters are typed but only the first 31 reach the token.
INSTANTIATE_TEST_SUITE_P(Labels, LabelTable,
                         ::testing::Values(LabelCase{"Typed", "Cofre da Ana", "Cofre da Ana"},
                                           LabelCase{"CutTo31", std::string(40, 'L'), std::string(31, 'L')},
                                           LabelCase{"Empty", "", ""}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(MaintenanceTest, ARefusedLabelShowsItsMessageAndStillProbes) {
    // Forcing an error on the label write makes the token refuse it, so the failure message is
    // expected before the probe.
    lib.ForceResult("TokCommand:5", TOK_ERR_GENERAL);
    ui.OnDialog(IDD_LABEL, [&](HWND d) {
        ui.Type(d, IDC_NEW_LABEL, "Cofre");
        // Enter in the label dialog takes the same path as clicking its OK button.
        ui.PressEnter(d);
    });
    ui.Click(main, IDC_MODIFY_LABEL);
    EXPECT_EQ(Simplified(NewBoxes()), (std::vector<Box>{{kLabelFailed, "Erro", kError}}));
    EXPECT_EQ(CallTrace(), (Lines{"set-label", "probe"}));
    EXPECT_EQ(ui.FindDialog(IDD_LABEL), nullptr) << "the dialog ends in both cases";
    // The dialog reports the same end event whether the write succeeded or was refused.
    EXPECT_TRUE(Contains(ui.Events(), "dialog 150 end 1084"));
    EXPECT_EQ(Timer(), 2000u);
}

// Cancelling sends nothing to the token, and the timer stopped by the command is never re-armed.
TEST_F(MaintenanceTest, CancellingTheLabelDialogLeavesTheTimerStopped) {
    ui.OnDialog(IDD_LABEL, [&](HWND d) {
        ui.Type(d, IDC_NEW_LABEL, "Cofre");
        ui.PressEscape(d);
    });
    ui.Click(main, IDC_MODIFY_LABEL);
    EXPECT_TRUE(lib.Calls().empty());
    EXPECT_TRUE(Contains(ui.Events(), "dialog 150 end 2"));
    EXPECT_EQ(Timer(), std::nullopt);
}

TEST_F(MaintenanceTest, RelabellingAfterAFailedLoginSendsAnEmptyPin) {
    // A refused login empties the PIN but leaves the login-only buttons enabled.
    ui.OnDialog(IDD_LOGIN, [&](HWND d) {
        ui.Type(d, IDC_PIN, "9999");
        // The typed PIN is refused by the fake token, and the login dialog stays open, so the
        // handler then closes it with Escape.
        ui.Click(d, IDC_LOGIN_OK);
        ui.PressEscape(d);
    });
    ui.Click(main, IDC_CONFIGURE);
    // The refusal has emptied the cached PIN, while the login-only buttons stay enabled.
    ASSERT_STREQ(S().pin, "");
    Idle();
    ui.OnDialog(IDD_LABEL, [&](HWND d) {
        ui.Type(d, IDC_NEW_LABEL, "Cofre");
        ui.Click(d, IDC_LABEL_OK);
    });
    ui.Click(main, IDC_MODIFY_LABEL);
    std::vector<FakeCall> writes = lib.CallsOf("TokCommand", TOKCMD_SET_LABEL);
    ASSERT_EQ(writes.size(), 1u);
    // The empty cached PIN is still sent, with length 0, and the write fails, giving the label
    // failure message.
    EXPECT_EQ(writes[0].args, (Lines{"Cofre", ""}));
    EXPECT_EQ(writes[0].lengths, (std::vector<int>{5, 0}));
    EXPECT_EQ(Simplified(NewBoxes()), (std::vector<Box>{{kLabelFailed, "Erro", kError}}));
}

// ---- delete ------------------------------------------------------------------------

struct DeleteCase {
    const char* name;
    // With nullptr the delete runs with nothing chosen.
    const char* click;  // the entry chosen first, or nullptr for none
    std::vector<int> answers;
    int deleteResult;  // forced result of the deletion, 0 for the token's own
    std::vector<Box> boxes;
    // The expected order of token operations as CallTrace names them.
    Lines trace;
    std::string selectionAfter;
    // Whether the timer is armed once the command has finished.
    bool timerRunning;
    // Whether the first certificate is still listed in the tree afterwards.
    bool anaListed;
};

class DeleteTable : public MaintenanceTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteTable, EachOutcomeLeavesItsState) {
    const DeleteCase& c = GetParam();
    if (c.click != nullptr) ClickEntry(c.click);
    if (c.deleteResult != 0) lib.ForceResult("TokDeleteCertificate", c.deleteResult);
    Answer(c.answers);
    // Idle runs after the entry click so that the trace and the boxes start at the Delete click.
    Idle();
    ui.Click(main, IDC_DELETE);

    EXPECT_EQ(Simplified(NewBoxes()), c.boxes);
    EXPECT_EQ(CallTrace(), c.trace);
    EXPECT_EQ(std::string(S().selectedLabel), c.selectionAfter);
    EXPECT_EQ(Timer().has_value(), c.timerRunning);
    EXPECT_EQ(Contains(TreeLines(), "Ana"), c.anaListed);
    for (const FakeCall& call : lib.CallsOf("TokDeleteCertificate")) {
        // Each deletion names the first certificate and carries the cached PIN; a single length,
        // 4, is recorded, matching the PIN's four characters.
        EXPECT_EQ(call.args, (Lines{"Ana", "1234"}));
        EXPECT_EQ(call.lengths, (std::vector<int>{4}));
    }
}

// With nothing chosen, the error appears without any question, yet the command still ends with a
// probe and a rebuild and the timer runs again.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, DeleteTable,
    ::testing::Values(
        DeleteCase{
            "NothingSelected", nullptr, {}, 0, {{kSelectFirst, "Erro", kError}}, {"probe", "rebuild"}, "", true, true},
        // Declined: no probe, no rebuild; the timer stays stopped until the next command.
        DeleteCase{
            "Declined", "Ana", {IDNO}, 0, {{kDeleteQuestion, kAttention, kQuestionDelete}}, {}, "Ana", false, true},
        // The probe with the flag set rebuilds, then the explicit rebuild follows.
        DeleteCase{"Deleted",
                   "Ana",
                   {IDYES},
                   0,
                   {{kDeleteQuestion, kAttention, kQuestionDelete}},
                   {"TokDeleteCertificate", "probe", "rebuild", "rebuild"},
                   "",
                   true,
                   false},
        // A failure runs the probe and the rebuild twice in a row.
        DeleteCase{"Failed",
                   "Ana",
                   {IDYES},
                   TOK_ERR_GENERAL,
                   {{kDeleteQuestion, kAttention, kQuestionDelete}, {kDeleteFailed, "Erro", kError}},
                   {"TokDeleteCertificate", "probe", "rebuild", "probe", "rebuild", "rebuild"},
                   "",
                   true,
                   true}),
    [](const auto& row) { return std::string(row.param.name); });

// Click "Ana", move to "Bruno" with the keys: the question and the deletion are for Bruno.
TEST_F(MaintenanceTest, DeleteActsOnTheEntryTheKeysMovedTo) {
    ClickEntry("Ana");
    // The key press moves the tree's selection with no click, and the deletion must follow the
    // entry the selection lands on.
    ui.PressTreeKey(Tree(), headless::HeadlessBackend::TreeKey::Down);
    Answer({IDYES});
    ui.Click(main, IDC_DELETE);
    const std::vector<FakeCall> deletions = lib.CallsOf("TokDeleteCertificate");
    ASSERT_EQ(deletions.size(), 1u);
    EXPECT_EQ(deletions[0].args, (Lines{"Bruno", "1234"}));
    EXPECT_TRUE(Contains(TreeLines(), "Ana"));
    EXPECT_FALSE(Contains(TreeLines(), "Bruno"));
}

TEST_F(MaintenanceTest, AfterAResetTheSelectionMarkerNeverDeletesACertificateOfThatName) {
    // A real certificate carries the same name as the selection marker a reset leaves behind.
    lib.token.certificates = {"1111", "Ana"};
    lib.token.publicKeys = {"1111"};
    // Pulled out and plugged in again: the reset leaves the marker "1111" as the selection.
    lib.token.present = false;
    // One tick with the token absent and one with it present again, which is the reset path.
    ui.AdvanceTime(2000);
    lib.token.present = true;
    ui.AdvanceTime(2000);
    ASSERT_STREQ(S().selectedLabel, "1111");
    // The login and its following tick enable the Delete button while the marker is still the
    // selection.
    LogIn("1234");
    ui.AdvanceTime(1000);
    ASSERT_TRUE(Enabled(IDC_DELETE));
    Idle();

    // With only the marker selected, the command treats it as no selection, so nothing is deleted
    // even though a certificate of that name exists.
    ui.Click(main, IDC_DELETE);
    EXPECT_EQ(Simplified(NewBoxes()), (std::vector<Box>{{kSelectFirst, "Erro", kError}}));
    EXPECT_EQ(lib.CountOf("TokDeleteCertificate"), 0);
    EXPECT_EQ(CallTrace(), (Lines{"probe", "rebuild"}));
    // The fake token still holds both certificates.
    EXPECT_EQ(lib.token.certificates, (Lines{"1111", "Ana"}));

    // A certificate the person chooses is deleted as before.
    ClickEntry("Ana");
    Answer({IDYES});
    ui.Click(main, IDC_DELETE);
    EXPECT_EQ(lib.CountOf("TokDeleteCertificate"), 1);
    EXPECT_EQ(lib.token.certificates, (Lines{"1111"}));
}

TEST_F(MaintenanceTest, WithThePlaceholderSelectedItsTextIsPassedAsTheName) {
    // Emptying the token and then forcing refreshPending to 1 makes the next probe of a present
    // token rebuild, as in the pending table's third row.
    lib.token.certificates.clear();
    lib.token.publicKeys.clear();
    lib.token.privateKeys.clear();
    ui.AdvanceTime(2000);
    S().refreshPending = 1;
    ui.AdvanceTime(2000);  // a probe that rebuilds: only the placeholder is left
    ASSERT_EQ(TreeLines(), (Lines{"Nenhum certificado encontrado."}));
    // The placeholder entry is selectable like any certificate.
    ClickEntry("Nenhum certificado encontrado.");
    Answer({IDYES});
    Idle();
    ui.Click(main, IDC_DELETE);
    std::vector<FakeCall> deletions = lib.CallsOf("TokDeleteCertificate");
    ASSERT_EQ(deletions.size(), 1u);
    // The placeholder's text is sent as the certificate name, the deletion fails, and the failure
    // box follows the question.
    EXPECT_EQ(deletions[0].args[0], "Nenhum certificado encontrado.");
    EXPECT_EQ(Simplified(NewBoxes()),
              (std::vector<Box>{{kDeleteQuestion, kAttention, kQuestionDelete}, {kDeleteFailed, "Erro", kError}}));
}

}  // namespace
