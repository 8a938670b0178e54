// SPDX-License-Identifier: Apache-2.0
// The headless backend's own behaviour, as the client relies on it: nested modal loops
// with a main window that stays usable beneath owner-less windows, owned windows that
// disable their owner, the dialog manager's keys, timers on a virtual clock, messages and
// message boxes from worker threads, the tree model with stale handles, texts cut at
// their buffer, the recorder's lines, and the profile reader.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/HeadlessBackend.h"
#include "res/Resources.h"
#include "res/resource.h"
#include "tests/support/OddFiles.h"

namespace {

using headless::HeadlessBackend;
using headless::MessageBoxRecord;
using headless::TreeEntry;
using Lines = std::vector<std::string>;
using Handler = std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)>;

// The test's dialog procedures: one trampoline per template, each calling the handler
// the running test installed for it.
std::map<int, Handler>& Handlers() {
    // A function-local static, so no other file's globals depend on when it is built; it outlives
    // every test, so SetUp and TearDown clear it and no handler that captured a finished test's
    // locals is called again.
    static std::map<int, Handler> handlers;
    return handlers;
}

// A dialog procedure is a plain function pointer and cannot capture, so each template id gets its
// own instantiation; it looks up that id's std::function on every message, so a handler replaced
// while the dialog is open is used from the next message on.
template <int TemplateId>
INT_PTR Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto found = Handlers().find(TemplateId);
    // With no handler, or an empty one as in the left-open test, every message is left unhandled,
    // so whatever the backend does by default happens.
    if (found == Handlers().end() || !found->second) return FALSE;
    return found->second(dialog, message, wParam, lParam);
}

// BN_CLICKED is zero, so the matching wParam is the control id in the low word with an empty high
// word; a notification with any other code for the same id does not match.
bool IsClick(UINT message, WPARAM wParam, int id) {
    return message == WM_COMMAND && wParam == MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED);
}

class HeadlessBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared before the backend is installed, so no handler from an earlier test answers this
        // test's first messages.
        Handlers().clear();
        SetBackend(&ui);
    }
    void TearDown() override {
        // Workers are waited for while the backend is still installed, because their message boxes
        // and viewers go through it; the handler map is cleared only after that.
        ui.WaitForWorkers();
        SetBackend(nullptr);
        Handlers().clear();
    }

    // Replaces any earlier handler for the same template.
    void On(int templateId, Handler handler) { Handlers()[templateId] = std::move(handler); }

    // The main window with a procedure that logs every command as "<id>/<code>" and
    // hands every message to `handler` as well.
    HWND OpenMain(Handler handler = {}) {
        // The test's handler is captured by value because OpenMain returns long before the
        // window's messages arrive; the command is logged before that handler runs, so it is
        // logged even when the handler opens a nested dialog.
        On(IDD_MAIN, [this, handler](HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
            if (message == WM_COMMAND)
                log.push_back(std::to_string(LOWORD(wParam)) + "/" + std::to_string(HIWORD(wParam)));
            return handler ? handler(dialog, message, wParam, lParam) : FALSE;
        });
        // The handle is kept in `main`, which the tests, the scripts and the timer fixture's
        // procedure all use.
        main = ui.OpenDialogForTest(IDD_MAIN, Proc<IDD_MAIN>);
        return main;
    }

    HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

    // Each test builds its own backend from the client's resources, so timers, recorded boxes,
    // events and trees do not carry over between tests.
    HeadlessBackend ui{ClientResources()};
    HWND main = nullptr;
    Lines log;
};

// ---- modal loops ------------------------------------------------------------------------

TEST_F(HeadlessBackendTest, ADialogRunsItsScriptsInItsOwnLoopWhileTheMainWindowStaysUsable) {
    // -1 stays only if the nested DialogBoxParamA never returned.
    INT_PTR labelResult = -1;
    LPARAM initParam = 0;
    char typed[32] = {};
    OpenMain([&](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (IsClick(message, wParam, IDC_CONFIGURE)) {
            // The last argument, 7, comes to the label dialog as the lParam of WM_INITDIALOG,
            // which initParam records and the test checks below.
            labelResult = DialogBoxParamA(nullptr, IDD_LABEL, nullptr, Proc<IDD_LABEL>, 7);
        }
        if (IsClick(message, wParam, IDC_VIEW)) SetDlgItemTextA(dialog, IDC_STATUS, "ver pressionado");
        return FALSE;
    });
    On(IDD_LABEL, [&](HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
        if (message == WM_INITDIALOG) initParam = lParam;
        if (IsClick(message, wParam, IDC_LABEL_OK)) {
            GetDlgItemTextA(dialog, IDC_NEW_LABEL, typed, sizeof typed);
            // The button id becomes the dialog's result, so DialogBoxParamA in the main window's
            // handler returns IDC_LABEL_OK.
            EndDialog(dialog, IDC_LABEL_OK);
            return TRUE;
        }
        return FALSE;
    });
    int scriptsRun = 0;
    // The first script leaves the dialog open, so the next one for it runs.
    ui.OnDialog(IDD_LABEL, [&](HWND dialog) {
        ++scriptsRun;
        ui.Click(main, IDC_VIEW);  // the main window's handler runs again from the nested loop
        ui.Type(dialog, IDC_NEW_LABEL, "novo");
    });
    // This second script runs because the first left the dialog open; going by the result checked
    // below, Enter presses the button that the handler treats as IDC_LABEL_OK.
    ui.OnDialog(IDD_LABEL, [&](HWND dialog) {
        ++scriptsRun;
        EXPECT_EQ(ui.FindDialog(IDD_LABEL), dialog);
        ui.PressEnter(dialog);
    });
    // Clears what opening the main window recorded, so the expected list starts at the dialog's
    // opening.
    ui.ClearEvents();

    // The whole exchange happens inside this call: the click opens the dialog, its loop runs both
    // scripts, and the call returns only once EndDialog has ended that loop.
    ui.Click(main, IDC_CONFIGURE);

    EXPECT_EQ(scriptsRun, 2);
    EXPECT_EQ(labelResult, IDC_LABEL_OK);
    EXPECT_EQ(initParam, 7);
    EXPECT_STREQ(typed, "novo");
    EXPECT_EQ(ui.FindDialog(IDD_LABEL), nullptr) << "the dialog is gone once its loop returned";
    // The status line sits between the dialog's open and end lines, so the main window handled its
    // click while the dialog's loop was still running.
    EXPECT_EQ(ui.Events(), (Lines{"dialog 150 open", "status: ver pressionado", "dialog 150 end 1084"}));
}

TEST_F(HeadlessBackendTest, AMessageBoxScriptMayClickTheMainWindowAndItsAnswerIsReturnedAndRecorded) {
    int answer = 0;
    OpenMain([&](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (IsClick(message, wParam, IDC_FORMAT)) {
            // The caption's octal escapes are stored as bytes and compared byte for byte with the
            // recorded caption below.
            answer = MessageBoxA(nullptr, "Formatar?", "Aten\347\343o", MB_YESNO | MB_ICONERROR);
        }
        if (IsClick(message, wParam, IDC_VIEW)) SetDlgItemTextA(dialog, IDC_STATUS, "ver pressionado");
        return FALSE;
    });
    // The script gets the recorded box before it answers and may drive the main window from inside
    // the box's loop; its return value becomes MessageBoxA's result and is stored as the box's
    // answer.
    ui.OnMessageBox([&](const MessageBoxRecord& box) {
        EXPECT_EQ(box.text, "Formatar?");
        ui.Click(main, IDC_VIEW);
        return IDYES;
    });

    ui.Click(main, IDC_FORMAT);

    EXPECT_EQ(answer, IDYES);
    EXPECT_EQ(ui.Text(main, IDC_STATUS), "ver pressionado");
    std::vector<MessageBoxRecord> boxes = ui.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Aten\347\343o");
    EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONERROR);
    // The box has a null owner, so it is recorded as owner-less and the main window stays enabled,
    // which is why the script's click changed the status; the owned cases below show the opposite.
    EXPECT_TRUE(boxes[0].ownerless);
    EXPECT_FALSE(boxes[0].fromWorker);
    EXPECT_EQ(boxes[0].answer, IDYES);
}

// Every window opened with the main window as owner disables it while its script runs.
struct OwnedCase {
    const char* name;
    // The call that opens one owned window with main as its owner, made on the test thread.
    std::function<void(HeadlessBackend&, HWND main)> open;
};
void PrintTo(const OwnedCase& c, std::ostream* out) { *out << c.name; }

class OwnedWindowTable : public HeadlessBackendTest, public ::testing::WithParamInterface<OwnedCase> {};

// Whichever window the case opens, its script runs tryTheOwner, so the same checks apply to all
// three kinds.
TEST_P(OwnedWindowTable, DisablesTheOwnerWhileOpenAndEnablesItAfter) {
    OpenMain();
    bool ownerEnabledInside = true;
    auto tryTheOwner = [&] {
        // Read inside the script, while the owned window is still open.
        ownerEnabledInside = IsWindowEnabled(main) != FALSE;
        // A click, Enter and a close all reach a disabled window, so none of them may put a line
        // in the log.
        ui.Click(main, IDC_VIEW);
        ui.PressEnter(main);
        ui.Close(main);
    };
    On(IDD_LABEL, [](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        // Escape arrives as IDCANCEL, which ends the label dialog; that is the result the Dialog
        // case expects.
        if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) EndDialog(dialog, IDCANCEL);
        return FALSE;
    });
    ui.OnDialog(IDD_LABEL, [&](HWND dialog) {
        tryTheOwner();
        ui.PressEscape(dialog);
    });
    ui.OnMessageBox([&](const MessageBoxRecord&) {
        tryTheOwner();
        // MB_OK has an OK button, so this answer is accepted for the owned message box.
        return IDOK;
    });
    ui.OnFileDialog([&](OPENFILENAMEA&) {
        tryTheOwner();
        // Returning false reports the file dialog as cancelled, so GetOpenFileNameA returns FALSE
        // in that case.
        return false;
    });

    // Only the script matching the window this case opens runs.
    GetParam().open(ui, main);

    EXPECT_FALSE(ownerEnabledInside);
    EXPECT_TRUE(log.empty()) << "no click reached the disabled owner";
    // Once the owned window is gone, the owner is enabled again and takes a click, which now
    // appears in the log as the IDC_VIEW click.
    EXPECT_TRUE(IsWindowEnabled(main));
    ui.Click(main, IDC_VIEW);
    EXPECT_EQ(log, (Lines{"1061/0"}));
}

// Each case's name becomes the test's suffix through the last lambda, and PrintTo prints the same
// name in messages.
INSTANTIATE_TEST_SUITE_P(
    Openers, OwnedWindowTable,
    ::testing::Values(OwnedCase{"FileDialog",
                                [](HeadlessBackend&, HWND main) {
                                    char file[260] = {};
                                    OPENFILENAMEA record;
                                    record.hwndOwner = main;
                                    record.lpstrFile = file;
                                    record.nMaxFile = sizeof file;
                                    EXPECT_FALSE(GetOpenFileNameA(&record));
                                }},
                      OwnedCase{"MessageBox",
                                [](HeadlessBackend&, HWND main) { MessageBoxA(main, "x", "Erro", MB_OK); }},
                      OwnedCase{"Dialog",
                                [](HeadlessBackend&, HWND main) {
                                    EXPECT_EQ(DialogBoxParamA(nullptr, IDD_LABEL, main, Proc<IDD_LABEL>, 0), IDCANCEL);
                                }}),
    [](const ::testing::TestParamInfo<OwnedCase>& test) { return std::string(test.param.name); });

TEST_F(HeadlessBackendTest, AFileDialogScriptFillsTheRecordAndWithoutOneTheDialogIsCancelled) {
    OpenMain();
    char file[260] = {};
    OPENFILENAMEA record;
    record.hwndOwner = main;
    record.lpstrFile = file;
    record.nMaxFile = sizeof file;
    // No file-dialog script is set yet, so the dialog counts as cancelled and the call returns
    // FALSE.
    EXPECT_FALSE(GetOpenFileNameA(&record));

    ui.OnFileDialog([](OPENFILENAMEA& r) {
        // snprintf stops at nMaxFile, 260 here, so a longer path would be cut to fit the caller's
        // buffer.
        std::snprintf(r.lpstrFile, r.nMaxFile, "%s", "/tmp/a.cer");
        return true;
    });
    EXPECT_TRUE(GetOpenFileNameA(&record));
    EXPECT_STREQ(file, "/tmp/a.cer");
}

TEST_F(HeadlessBackendTest, ADialogLeftOpenByItsScriptFailsTheTestAndEndsWithCancel) {
    OpenMain();
    // An empty handler leaves every message unhandled, so nothing in the dialog's procedure can
    // end it.
    On(IDD_LABEL, {});
    INT_PTR result = 0;
    auto open = [&] { result = DialogBoxParamA(nullptr, IDD_LABEL, nullptr, Proc<IDD_LABEL>, 0); };
    // The script returns without ending the dialog and no other script is queued for it; the
    // backend then reports a nonfatal failure and ends the dialog itself with IDCANCEL.
    ui.OnDialog(IDD_LABEL, [](HWND) {});
    // Passes only if exactly one nonfatal failure containing this text is reported while open()
    // runs.
    EXPECT_NONFATAL_FAILURE(open(), "dialog 150 was left open");
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(ui.FindDialog(IDD_LABEL), nullptr);
    // The last event is the forced end, with IDCANCEL, which is 2.
    EXPECT_EQ(ui.Events().back(), "dialog 150 end 2");
}

TEST_F(HeadlessBackendTest, AQuestionWithoutAScriptOrWithAnImpossibleAnswerFailsTheTestAndGetsNo) {
    int answer = 0;
    // MB_YESNO has no OK button, so the IDOK answer given further down cannot be taken.
    auto ask = [&] { answer = MessageBoxA(nullptr, "Excluir?", "Aten\347\343o", MB_YESNO | MB_ICONWARNING); };
    // With no script a question fails the test and gets IDNO.
    EXPECT_NONFATAL_FAILURE(ask(), "no script answered the question");
    EXPECT_EQ(answer, IDNO);

    ui.OnMessageBox([](const MessageBoxRecord&) { return IDOK; });
    // The script answers IDOK, which this box lacks; that fails the test too and the answer is
    // again IDNO.
    EXPECT_NONFATAL_FAILURE(ask(), "without that button");
    EXPECT_EQ(answer, IDNO);

    // A notice with only OK needs no script.
    EXPECT_EQ(MessageBoxA(nullptr, "Pronto", "Informa\347\343o", MB_OK | MB_ICONINFORMATION), IDOK);
    // All three boxes are recorded, the two failed questions included.
    EXPECT_EQ(ui.MessageBoxes().size(), 3u);
}

TEST_F(HeadlessBackendTest, TheFirstDialogOpensAsTheMainWindowAndClosingItEndsTheProcess) {
    LPARAM initParam = 0;
    On(IDD_MAIN, [&](HWND dialog, UINT message, WPARAM, LPARAM lParam) -> INT_PTR {
        if (message == WM_INITDIALOG) initParam = lParam;
        // WM_CLOSE ends the dialog and then calls ExitProcess, which here throws
        // headless::ProcessExit instead of ending the test run, as the catch below shows.
        if (message == WM_CLOSE) {
            EndDialog(dialog, 0);
            ExitProcess(1);
        }
        return FALSE;
    });
    // An unknown template id gives -1 and does not set a main window.
    EXPECT_EQ(DialogBoxParamA(nullptr, 9999, nullptr, Proc<IDD_MAIN>, 0), -1) << "no such template";
    EXPECT_EQ(ui.MainWindow(), nullptr);

    // With no script queued for it, the top-level dialog opens and the call returns at once.
    EXPECT_EQ(DialogBoxParamA(nullptr, IDD_MAIN, nullptr, Proc<IDD_MAIN>, 5), 0);
    // The first dialog opened becomes the main window.
    HWND window = ui.MainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ui.FindDialog(IDD_MAIN), window);
    EXPECT_EQ(initParam, 5);

    try {
        // Close sends WM_CLOSE to the procedure; its ExitProcess(1) unwinds out of Close as
        // ProcessExit carrying the code 1.
        ui.Close(window);
        FAIL() << "ExitProcess returned";
    } catch (const headless::ProcessExit& exit) {
        EXPECT_EQ(exit.code, 1);
    }
    // The exit code is also kept on the backend after the exception.
    EXPECT_EQ(ui.ExitCode(), 1);
    EXPECT_EQ(ui.FindDialog(IDD_MAIN), nullptr) << "ended";
    // MainWindow keeps returning the old handle after the window has ended, and that handle now
    // refuses text.
    EXPECT_EQ(ui.MainWindow(), window);
    EXPECT_EQ(SetDlgItemTextA(window, IDC_STATUS, "x"), FALSE) << "a closed window takes no more text";
}

// ---- the dialog manager's keys and buttons ---------------------------------------------

struct KeyCase {
    const char* name;
    std::function<void(HeadlessBackend&, HWND main)> act;
    // The log expected after act runs, as "<id>/<code>" lines written by OpenMain's procedure.
    Lines commands;
};
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class KeyTable : public HeadlessBackendTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTable, TheKeyReachesTheProcedureAsTheDialogManagerSendsIt) {
    HWND from = nullptr;
    OpenMain([&](HWND, UINT message, WPARAM, LPARAM lParam) -> INT_PTR {
        // The lParam of WM_COMMAND is kept as the window that sent the command.
        if (message == WM_COMMAND) from = reinterpret_cast<HWND>(lParam);
        return FALSE;
    });
    GetParam().act(ui, main);
    EXPECT_EQ(log, GetParam().commands);
    // "2/0" is IDCANCEL from Escape, which this check leaves out; for every other case the sending
    // window must be the button that was pressed.
    if (!log.empty() && log.back() != "2/0") {
        // std::stoi reads the leading id and stops at the slash, so "1068/0" gives 1068.
        EXPECT_EQ(GetDlgCtrlID(from), std::stoi(log.back())) << "lParam is the button";
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTable,
                         ::testing::Values(KeyCase{"EnterPressesTheDefaultButton",
                                                   [](HeadlessBackend& ui, HWND main) { ui.PressEnter(main); },
                                                   {"1068/0"}},
                                           KeyCase{"EnterPressesTheFocusedPushButton",
                                                   [](HeadlessBackend& ui, HWND main) {
                                                       // Focus on a push button makes Enter press that
                                                       // button rather than the default one.
                                                       SetFocus(GetDlgItem(main, IDC_VIEW));
                                                       ui.PressEnter(main);
                                                   },
                                                   {"1061/0"}},
                                           KeyCase{"EnterFromAnEditPressesTheDefaultButton",
                                                   [](HeadlessBackend& ui, HWND main) {
                                                       // With the focus in an edit box, Enter still goes to
                                                       // the default button.
                                                       SetFocus(GetDlgItem(main, IDC_STATUS));
                                                       ui.PressEnter(main);
                                                   },
                                                   {"1068/0"}},
                                           KeyCase{"EnterWithTheDefaultButtonDisabledDoesNothing",
                                                   [](HeadlessBackend& ui, HWND main) {
                                                       // By this case's expectation the default button is
                                                       // IDC_CONFIGURE; once it is disabled, Enter presses
                                                       // nothing at all rather than another button.
                                                       EnableWindow(GetDlgItem(main, IDC_CONFIGURE), FALSE);
                                                       ui.PressEnter(main);
                                                   },
                                                   {}},
                                           KeyCase{"AClickFocusesTheButtonForTheNextEnter",
                                                   [](HeadlessBackend& ui, HWND main) {
                                                       // The click is logged and also moves the focus to
                                                       // IDC_FORMAT, so the following Enter presses it a
                                                       // second time.
                                                       ui.Click(main, IDC_FORMAT);
                                                       ui.PressEnter(main);
                                                   },
                                                   {"1066/0", "1066/0"}},
                                           KeyCase{"EscapeSendsCancel",
                                                   [](HeadlessBackend& ui, HWND main) { ui.PressEscape(main); },
                                                   {"2/0"}},
                                           KeyCase{"AltPressesTheButtonWithThatUnderlinedLetter",
                                                   [](HeadlessBackend& ui, HWND main) {
                                                       // One lower-case and one upper-case letter are used,
                                                       // and each must press its button.
                                                       ui.PressAlt(main, 'v');
                                                       ui.PressAlt(main, 'F');
                                                   },
                                                   {"1061/0", "1066/0"}},
                                           KeyCase{"AltSkipsADisabledButtonAndUnknownLetters",
                                                   [](HeadlessBackend& ui, HWND main) {
                                                       ui.PressAlt(main, 'p');  // "Importar &PKCS#12" starts disabled
                                                       ui.PressAlt(main, 'z');
                                                   },
                                                   {}},
                                           KeyCase{"AClickOnADisabledButtonIsIgnored",
                                                   [](HeadlessBackend& ui, HWND main) {
                                                       // Neither the scripted click nor a BM_CLICK from
                                                       // code reaches IDC_DELETE while it is disabled, as
                                                       // it is when the window opens.
                                                       ui.Click(main, IDC_DELETE);
                                                       SendDlgItemMessageA(main, IDC_DELETE, BM_CLICK, 0, 0);
                                                   },
                                                   {}}),
                         [](const ::testing::TestParamInfo<KeyCase>& test) { return std::string(test.param.name); });

TEST_F(HeadlessBackendTest, TheCloseBoxSendsCancelOnlyWhenTheProcedureLeavesTheCloseAlone) {
    // The same close is tried twice: when the procedure returns FALSE for WM_CLOSE, a WM_COMMAND
    // with IDCANCEL follows; when it returns TRUE, the close counts as handled and nothing
    // follows.
    for (INT_PTR answer : {FALSE, TRUE}) {
        Lines seen;
        On(IDD_LABEL, [&](HWND, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
            if (message == WM_CLOSE) seen.push_back("close");
            // wParam is logged whole, so "command 2" is IDCANCEL with notification code 0.
            if (message == WM_COMMAND) seen.push_back("command " + std::to_string(wParam));
            return message == WM_CLOSE ? answer : FALSE;
        });
        // A fresh label dialog is opened for each round, after that round's handler is installed.
        HWND dialog = ui.OpenDialogForTest(IDD_LABEL, Proc<IDD_LABEL>);
        ui.Close(dialog);
        EXPECT_EQ(seen, answer == FALSE ? (Lines{"close", "command 2"}) : (Lines{"close"})) << answer;
    }
}

TEST_F(HeadlessBackendTest, CheckBoxesToggleRadioButtonsKeepTheirGroupAndEditsHonourTheirLimit) {
    Lines seen;
    On(IDD_LOGIN, [&](HWND, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message == WM_COMMAND)
            seen.push_back(std::to_string(LOWORD(wParam)) + "/" + std::to_string(HIWORD(wParam)));
        return FALSE;
    });
    HWND login = ui.OpenDialogForTest(IDD_LOGIN, Proc<IDD_LOGIN>);

    // A scripted click on a check box toggles it and sends BN_CLICKED.
    ui.Click(login, IDC_CHANGE_PIN);
    EXPECT_TRUE(ui.Checked(login, IDC_CHANGE_PIN));
    // A BM_CLICK from code toggles it back and is also sent as a command, giving the second of the
    // two identical entries below.
    SendDlgItemMessageA(login, IDC_CHANGE_PIN, BM_CLICK, 0, 0);
    EXPECT_FALSE(ui.Checked(login, IDC_CHANGE_PIN));
    EXPECT_EQ(SendDlgItemMessageA(login, IDC_CHANGE_PIN, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));

    // "Administrador(SO)" is disabled: set by the program, but no click takes it.
    SendDlgItemMessageA(login, IDC_SO, BM_SETCHECK, BST_CHECKED, 0);
    ui.Click(login, IDC_SO);
    SendDlgItemMessageA(login, IDC_SO, BM_CLICK, 0, 0);
    // The check that code set stays, because neither click reached the disabled button.
    EXPECT_TRUE(ui.Checked(login, IDC_SO));
    // Checking IDC_USER clears the other radio buttons of its group, IDC_SO among them.
    SendDlgItemMessageA(login, IDC_USER, BM_CLICK, 0, 0);
    EXPECT_TRUE(ui.Checked(login, IDC_USER));
    EXPECT_FALSE(ui.Checked(login, IDC_SO)) << "checking a radio button unchecks its group";
    // Two entries come from the two IDC_CHANGE_PIN clicks and one from IDC_USER; the disabled
    // IDC_SO sent none.
    EXPECT_EQ(seen, (Lines{"1070/0", "1070/0", "1081/0"}));

    seen.clear();
    SendDlgItemMessageA(login, IDC_PIN, EM_LIMITTEXT, 10, 0);
    EXPECT_EQ(ui.TextLimit(login, IDC_PIN), 10);
    // Twelve characters are typed against a limit of 10, so the last two are dropped.
    ui.Type(login, IDC_PIN, "123456789012");
    EXPECT_EQ(ui.Text(login, IDC_PIN), "1234567890") << "the edit box refuses what goes past its limit";
    // A single EN_CHANGE, high word 768 (0x300), covers the whole typed text rather than one per
    // character.
    EXPECT_EQ(seen, (Lines{"1083/768"})) << "EN_CHANGE";
    ui.Type(login, IDC_NEW_PIN, "9999");
    // IDC_NEW_PIN starts disabled here, so the typing is refused and it still reports a limit of
    // 0, since none was set on it.
    EXPECT_EQ(ui.Text(login, IDC_NEW_PIN), "") << "a disabled field takes no typing";
    EXPECT_EQ(ui.TextLimit(login, IDC_NEW_PIN), 0);
}

// ---- timers --------------------------------------------------------------------------------

class TimerTest : public HeadlessBackendTest {
protected:
    void SetUp() override {
        HeadlessBackendTest::SetUp();
        // The main procedure logs each WM_TIMER as "<id>@<virtual time>" and gives the timer tests
        // three hooks: timer 9 kills itself on its first tick, an IDC_FORMAT click sleeps 5000 ms
        // on the virtual clock, and an IDC_CONFIGURE click opens the label dialog with a script
        // that advances 2000 ms and then ends it.
        OpenMain([this](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
            if (message == WM_TIMER) {
                ticks.push_back(std::to_string(wParam) + "@" + std::to_string(ui.Now()));
                // Killed from inside its own tick, timer 9 never ticks again.
                if (wParam == 9) KillTimer(dialog, 9);
            }
            if (IsClick(message, wParam, IDC_FORMAT)) Sleep(5000);
            if (IsClick(message, wParam, IDC_CONFIGURE)) {
                // Queued inside the click, so the script serves only the dialog opened on the next
                // line.
                ui.OnDialog(IDD_LABEL, [this](HWND label) {
                    ui.AdvanceTime(2000);
                    EndDialog(label, 0);
                });
                DialogBoxParamA(nullptr, IDD_LABEL, nullptr, Proc<IDD_LABEL>, 0);
            }
            return FALSE;
        });
    }
    Lines ticks;
};

TEST_F(TimerTest, ATimerTicksEveryPeriodUntilKilledAndArmingAgainReplacesItsPeriod) {
    // A period of 2000 from time 0 puts the ticks at 2000, 4000 and 6000.
    SetTimer(main, 1, 2000, nullptr);
    // 1999 ms is one short of the first tick.
    ui.AdvanceTime(1999);
    EXPECT_TRUE(ticks.empty());
    // 4001 more reaches 6000; each tick is delivered at its own due time within the advance, not
    // all at the end.
    ui.AdvanceTime(4001);
    EXPECT_EQ(ticks, (Lines{"1@2000", "1@4000", "1@6000"}));

    ui.AdvanceTime(500);
    SetTimer(main, 1, 1000, nullptr);  // at 6500: next tick at 7500, not 8000
    // The advance goes from 6500 to 8000 and delivers the tick at 7500; the next one, at 8500, is
    // still ahead, so one tick was added.
    ui.AdvanceTime(1500);
    EXPECT_EQ(ticks.back(), "1@7500");
    EXPECT_EQ(ticks.size(), 4u);
    EXPECT_EQ(ui.TimerPeriod(main, 1), 1000u);

    // Killing removes the timer and its period; a second kill fails because no such timer remains.
    EXPECT_TRUE(KillTimer(main, 1));
    EXPECT_FALSE(ui.TimerPeriod(main, 1).has_value());
    ui.AdvanceTime(10000);
    EXPECT_EQ(ticks.size(), 4u);
    EXPECT_FALSE(KillTimer(main, 1));
}

TEST_F(TimerTest, TimersTickInDueOrderAndAHandlerMayStopItsOwn) {
    SetTimer(main, 1, 300, nullptr);
    SetTimer(main, 2, 200, nullptr);
    SetTimer(main, 3, 300, nullptr);
    SetTimer(main, 9, 100, nullptr);  // stops itself at its first tick
    // In 450 ms: 9 ticks at 100 and kills itself, 2 ticks at 200 and 400, and 1 and 3 both fall
    // due at 300, delivered as 1 then 3.
    ui.AdvanceTime(450);
    EXPECT_EQ(ticks, (Lines{"9@100", "2@200", "1@300", "3@300", "2@400"}));
    EXPECT_FALSE(ui.TimerPeriod(main, 9).has_value());
}

TEST_F(TimerTest, NoTickArrivesInsideARunningHandlerAndAnOverdueTickComesAtTheNextDispatch) {
    SetTimer(main, 1, 2000, nullptr);
    ui.Click(main, IDC_FORMAT);  // sleeps 5000 ms inside its handler
    // No tick arrives while the handler sleeps, although the clock passes 2000 and 4000.
    EXPECT_TRUE(ticks.empty());
    EXPECT_EQ(ui.Now(), 5000u);
    // Advancing by zero dispatches what is due; the ticks missed at 2000, 4000 come as a single
    // tick stamped with the current time, 5000.
    ui.AdvanceTime(0);
    EXPECT_EQ(ticks, (Lines{"1@5000"}));
}

TEST_F(TimerTest, AScriptAdvancingTimeInsideANestedLoopDeliversTicksReentrantly) {
    SetTimer(main, 1, 2000, nullptr);
    ui.ClearEvents();
    // The click's dialog script advances 2000 ms inside the dialog's loop, so the main window gets
    // its tick there, between the dialog's open and end lines.
    ui.Click(main, IDC_CONFIGURE);
    EXPECT_EQ(ticks, (Lines{"1@2000"}));
    EXPECT_EQ(ui.Events(), (Lines{"dialog 150 open", "timer 1 tick", "dialog 150 end 0"}));
}

// ---- threads ---------------------------------------------------------------------------------

struct WorkerJob {
    HWND main = nullptr;
    int answer = 0;
    // -1 stays until the worker gets a result from ShowCertificateViewer.
    int viewer = -1;
    // The bytes handed to the viewer, compared later with what the backend says it showed.
    std::vector<std::uint8_t> der{0x30, 0x03, 0x02, 0x01, 0x01};
};

DWORD AskAndPost(void* parameter) {
    auto* job = static_cast<WorkerJob*>(parameter);
    // The worker waits here until the test thread has answered the box, and likewise for the
    // viewer on the next line; the post is made last, so it is queued only after both.
    job->answer = MessageBoxA(nullptr, "CreateThread failed.", "main", MB_YESNO);
    job->viewer = ShowCertificateViewer(job->der.data(), job->der.size());
    PostMessageA(job->main, WM_APP + 1, 7, 8);
    return 0;
}

TEST_F(HeadlessBackendTest, AMessagePostedFromAnotherThreadIsHandledOnTheTestThreadWhenDispatched) {
    const std::thread::id testThread = std::this_thread::get_id();
    Lines seen;
    OpenMain([&](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
        if (message != WM_APP + 1) return FALSE;
        seen.push_back(std::to_string(wParam) + "," + std::to_string(lParam) +
                       (std::this_thread::get_id() == testThread ? " on the test thread" : " elsewhere"));
        return FALSE;
    });
    // Posting from another thread only queues the message.
    std::thread poster([this] { PostMessageA(main, WM_APP + 1, 7, 8); });
    poster.join();
    EXPECT_TRUE(seen.empty()) << "nothing is dispatched until the test asks";
    // RunPending dispatches the queued messages on the calling thread, the test thread here.
    ui.RunPending();
    EXPECT_EQ(seen, (Lines{"7,8 on the test thread"}));
    // 32769 is WM_APP + 1 in decimal, WM_APP being 0x8000.
    EXPECT_EQ(ui.Events().back(), "post 32769");

    // A message for a window closed meanwhile is dropped.
    HWND label = ui.OpenDialogForTest(IDD_LABEL, Proc<IDD_LABEL>);
    // The message is queued for the label dialog, which ends before the dispatch, so it is dropped
    // and seen keeps its single entry.
    PostMessageA(label, WM_APP + 1, 0, 0);
    EndDialog(label, 0);
    ui.RunPending();
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(HeadlessBackendTest, AWorkersMessageBoxAndViewerRunOnTheTestThreadWhileTheWorkerWaits) {
    const std::thread::id testThread = std::this_thread::get_id();
    int posted = 0;
    OpenMain([&](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_APP + 1) ++posted;
        return FALSE;
    });
    std::thread::id boxThread;
    std::thread::id viewerThread;
    ui.OnMessageBox([&](const MessageBoxRecord& box) {
        boxThread = std::this_thread::get_id();
        EXPECT_TRUE(box.fromWorker);
        return IDYES;
    });
    ui.OnViewerOpen([&] { viewerThread = std::this_thread::get_id(); });
    // This value, 3, is what ShowCertificateViewer returns to the worker.
    ui.SetViewerResult(3);
    WorkerJob job;
    job.main = main;

    // Starts AskAndPost with &job; job is a local, so the wait on the next line must come before
    // it goes out of scope.
    ASSERT_TRUE(CreateThread(AskAndPost, &job));
    // Serves the worker's box and viewer on this thread and returns once the worker is done; the
    // worker's post has also been handled by then, as posted shows.
    ui.WaitForWorkers();

    EXPECT_EQ(job.answer, IDYES);
    EXPECT_EQ(job.viewer, 3);
    EXPECT_EQ(boxThread, testThread);
    EXPECT_EQ(viewerThread, testThread);
    EXPECT_EQ(posted, 1) << "the worker's post, after its box";
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_TRUE(ui.MessageBoxes()[0].fromWorker);
    EXPECT_EQ(ui.MessageBoxes()[0].answer, IDYES);
    EXPECT_EQ(ui.CertificatesShown(), (std::vector<std::vector<std::uint8_t>>{job.der}));
}

TEST_F(HeadlessBackendTest, AThreadCanBeMadeToFailToStart) {
    OpenMain();
    WorkerJob job;
    job.main = main;
    // Only the next start fails; AskAndPost never runs, so no box is recorded.
    ui.FailNextCreateThread();
    EXPECT_FALSE(CreateThread(AskAndPost, &job));
    ui.WaitForWorkers();
    EXPECT_TRUE(ui.MessageBoxes().empty());

    ui.OnMessageBox([](const MessageBoxRecord&) { return IDNO; });
    // The start after the failed one runs normally, and the script's IDNO lands in job.answer.
    EXPECT_TRUE(CreateThread(AskAndPost, &job)) << "only the next start fails";
    ui.WaitForWorkers();
    EXPECT_EQ(job.answer, IDNO);
}

DWORD TouchAControl(void* parameter) {
    // A control call from a worker thread, which the backend rejects.
    SetDlgItemTextA(static_cast<HWND>(parameter), IDC_STATUS, "do worker");
    return 0;
}

TEST_F(HeadlessBackendTest, AWorkerTouchingAControlFailsTheTestAndChangesNothing) {
    OpenMain();
    auto run = [this] {
        // ASSERT_TRUE inside the lambda only returns from the lambda, so the failure check still
        // runs.
        ASSERT_TRUE(CreateThread(TouchAControl, main));
        ui.WaitForWorkers();
    };
    // The failure is raised on the worker thread, so the _ON_ALL_THREADS form is needed to catch
    // it.
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(run(), "called from a worker thread");
    EXPECT_EQ(ui.Text(main, IDC_STATUS), "");
}

// ---- the tree ----------------------------------------------------------------------------------

class TreeModelTest : public HeadlessBackendTest {
protected:
    void SetUp() override {
        HeadlessBackendTest::SetUp();
        OpenMain();
        // The main window's tree control, which every helper below works on.
        tree = GetDlgItem(main, IDC_TREE);
    }
    // Sets text, image and a selected image of image + 1, and returns the new entry's handle, or
    // null when the insert is refused.
    HTREEITEM Insert(HTREEITEM parent, HTREEITEM after, const std::string& text, int image = 0) {
        TVINSERTSTRUCTA insert;
        insert.hParent = parent;
        insert.hInsertAfter = after;
        insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        insert.item.pszText = const_cast<char*>(text.c_str());
        insert.item.iImage = image;
        insert.item.iSelectedImage = image + 1;
        return TreeView_InsertItem(tree, &insert);
    }
    std::string TextOf(HTREEITEM item, int capacity = 256) {
        // One byte past capacity, filled with '#', shows whether the backend wrote beyond
        // cchTextMax.
        std::vector<char> buffer(static_cast<std::size_t>(capacity) + 1, '#');
        TVITEMA query;
        query.mask = TVIF_TEXT;
        query.hItem = item;
        query.pszText = buffer.data();
        query.cchTextMax = capacity;
        // "<failed>" stands for a refused read, such as one for a stale handle.
        if (!TreeView_GetItem(tree, &query)) return "<failed>";
        EXPECT_EQ(buffer[static_cast<std::size_t>(capacity)], '#') << "nothing written past the capacity";
        return query.pszText;
    }
    // Follows one TVGN_ relation from `from`, including `from` itself, until it yields null.
    Lines Walk(HTREEITEM from, UINT flag) {
        Lines texts;
        for (HTREEITEM item = from; item != nullptr; item = TreeView_GetNextItem(tree, item, flag)) {
            texts.push_back(TextOf(item));
        }
        return texts;
    }
    HWND tree = nullptr;
};

TEST_F(TreeModelTest, EntriesGoWhereTheirInsertAfterSaysAndAreWalkedInDisplayOrder) {
    // With a null parent and TVI_ROOT as the position, "a" goes to the top level as its first
    // entry.
    HTREEITEM a = Insert(nullptr, TVI_ROOT, "a");
    // TVI_ROOT as the parent is the same top level as a null parent; TVI_LAST puts "c" after "a".
    Insert(TVI_ROOT, TVI_LAST, "c");
    Insert(nullptr, TVI_FIRST, "first");
    // Inserting after a's handle puts "b" between "a" and "c".
    Insert(nullptr, a, "b");
    Insert(a, TVI_LAST, "a1");
    Insert(a, TVI_LAST, "a2");
    Insert(a, TVI_FIRST, "a0");

    // Entries in display order with level, text, image and selected image: level 0 is the top and
    // 1 a's children, and the images are the 0 and 1 that Insert sets.
    EXPECT_EQ(ui.Tree(tree), (std::vector<TreeEntry>{{0, "first", 0, 1},
                                                     {0, "a", 0, 1},
                                                     {1, "a0", 0, 1},
                                                     {1, "a1", 0, 1},
                                                     {1, "a2", 0, 1},
                                                     {0, "b", 0, 1},
                                                     {0, "c", 0, 1}}));
    // TVGN_ROOT gives "first"; TVGN_NEXT stays among siblings and skips a's children.
    HTREEITEM root = TreeView_GetNextItem(tree, nullptr, TVGN_ROOT);
    EXPECT_EQ(Walk(root, TVGN_NEXT), (Lines{"first", "a", "b", "c"}));
    EXPECT_EQ(Walk(TreeView_GetNextItem(tree, a, TVGN_CHILD), TVGN_NEXT), (Lines{"a0", "a1", "a2"}));

    // Items start collapsed: the visible walk is the top level.
    HTREEITEM top = TreeView_GetNextItem(tree, nullptr, TVGN_FIRSTVISIBLE);
    EXPECT_EQ(Walk(top, TVGN_NEXTVISIBLE), (Lines{"first", "a", "b", "c"}));
    EXPECT_EQ(TextOf(TreeView_GetNextItem(tree, nullptr, TVGN_LASTVISIBLE)), "c");
    // TreeItemAt counts visible rows from 0, so row 1 is "a" and row 4 lies past the four visible
    // rows.
    EXPECT_EQ(TextOf(ui.TreeItemAt(tree, 1)), "a");
    EXPECT_EQ(ui.TreeItemAt(tree, 4), nullptr);

    // Once "a" is expanded, its three children join the visible walk right after it.
    ui.ExpandTreeItem(a, true);
    EXPECT_EQ(Walk(top, TVGN_NEXTVISIBLE), (Lines{"first", "a", "a0", "a1", "a2", "b", "c"}));
    HTREEITEM c = TreeView_GetNextItem(tree, nullptr, TVGN_LASTVISIBLE);
    // "c1" goes under the still collapsed "c", so "c" stays the last visible entry until it is
    // expanded.
    Insert(c, TVI_LAST, "c1");
    EXPECT_EQ(TextOf(TreeView_GetNextItem(tree, nullptr, TVGN_LASTVISIBLE)), "c");
    ui.ExpandTreeItem(c, true);
    EXPECT_EQ(TextOf(TreeView_GetNextItem(tree, nullptr, TVGN_LASTVISIBLE)), "c1");
    // Nothing follows the last visible entry.
    EXPECT_EQ(TreeView_GetNextItem(tree, TreeView_GetNextItem(tree, nullptr, TVGN_LASTVISIBLE), TVGN_NEXTVISIBLE),
              nullptr);
}

TEST_F(TreeModelTest, ClearingTheTreeMakesEveryOldHandleStale) {
    HTREEITEM a = Insert(nullptr, TVI_ROOT, "a");
    HTREEITEM a1 = Insert(a, TVI_LAST, "a1");
    // The caret and drop highlight are set so the checks below can show that both are dropped
    // along with the entries.
    ASSERT_TRUE(TreeView_Select(tree, a1, TVGN_CARET));
    ASSERT_TRUE(TreeView_Select(tree, a, TVGN_DROPHILITE));

    ASSERT_TRUE(TreeView_DeleteAllItems(tree));

    // Every handle from before the clear is refused by reads, walks, selection, inserts and
    // updates.
    EXPECT_EQ(TextOf(a), "<failed>");
    EXPECT_EQ(TextOf(a1), "<failed>");
    EXPECT_EQ(TreeView_GetNextItem(tree, nullptr, TVGN_ROOT), nullptr);
    EXPECT_EQ(TreeView_GetNextItem(tree, a, TVGN_NEXTVISIBLE), nullptr);
    EXPECT_EQ(TreeView_GetNextItem(tree, a, TVGN_CHILD), nullptr);
    EXPECT_EQ(TreeView_GetNextItem(tree, nullptr, TVGN_CARET), nullptr);
    EXPECT_EQ(TreeView_GetNextItem(tree, nullptr, TVGN_DROPHILITE), nullptr);
    EXPECT_FALSE(TreeView_Select(tree, a, TVGN_CARET));
    EXPECT_EQ(Insert(a, TVI_LAST, "orphan"), nullptr) << "no entry under a stale parent";
    TVITEMA change;
    change.mask = TVIF_TEXT;
    change.hItem = a;
    change.pszText = const_cast<char*>("x");
    EXPECT_FALSE(TreeView_SetItem(tree, &change));
    EXPECT_TRUE(ui.Tree(tree).empty());

    HTREEITEM fresh = Insert(nullptr, TVI_ROOT, "fresh");
    EXPECT_NE(fresh, a) << "a new entry never takes a stale handle";
    // The stale handle stays refused after new entries are inserted.
    EXPECT_EQ(TextOf(a), "<failed>");
}

TEST_F(TreeModelTest, TextsAreKeptTo259CharactersAndReadsAreCutAtTheirCapacity) {
    HTREEITEM item = Insert(nullptr, TVI_ROOT, std::string(300, 'x'));
    // Storage keeps 259 of the 300 characters, so a 300-character buffer gets all 259.
    EXPECT_EQ(TextOf(item, 300), std::string(259, 'x'));
    // A capacity of 256 holds 255 characters and the terminator; a capacity of 1 holds only the
    // terminator.
    EXPECT_EQ(TextOf(item, 256), std::string(255, 'x'));
    EXPECT_EQ(TextOf(item, 1), "");

    TVITEMA change;
    // Only the fields named in the mask change: text and image are replaced, and the selected
    // image stays 1.
    change.mask = TVIF_TEXT | TVIF_IMAGE;
    change.hItem = item;
    change.pszText = const_cast<char*>("curto");
    change.iImage = 3;
    ASSERT_TRUE(TreeView_SetItem(tree, &change));
    EXPECT_EQ(ui.Tree(tree), (std::vector<TreeEntry>{{0, "curto", 3, 1}}));
}

TEST_F(TreeModelTest, HitTestingFindsTheVisibleRowUnderThePoint) {
    Insert(nullptr, TVI_ROOT, "a");
    HTREEITEM b = Insert(nullptr, TVI_ROOT, "b");
    Insert(b, TVI_LAST, "b1");
    // With 20-pixel rows from y 0, "a" covers 0 to 19 and "b" 20 to 39; "b" is collapsed, so "b1"
    // has no row and y 40 is below the last row.
    ui.SetTreeRowHeight(20);
    struct Probe {
        int x, y;
        const char* hit;  // nullptr: nowhere
    };
    // Negative coordinates and x 400 are expected to miss; a miss gives null with TVHT_NOWHERE, a
    // hit TVHT_ONITEM, and either way the result is also stored in info.hItem.
    for (Probe p : {Probe{0, 0, "a"}, Probe{100, 19, "a"}, Probe{100, 20, "b"}, Probe{100, 39, "b"},
                    Probe{100, 40, nullptr}, Probe{-1, 5, nullptr}, Probe{5, -1, nullptr}, Probe{400, 5, nullptr}}) {
        TVHITTESTINFO info;
        info.pt = POINT{p.x, p.y};
        HTREEITEM hit = TreeView_HitTest(tree, &info);
        EXPECT_EQ(hit, info.hItem);
        if (p.hit == nullptr) {
            EXPECT_EQ(hit, nullptr) << p.x << "," << p.y;
            EXPECT_EQ(info.flags, TVHT_NOWHERE);
        } else {
            EXPECT_EQ(TextOf(hit), p.hit) << p.x << "," << p.y;
            EXPECT_EQ(info.flags, TVHT_ONITEM);
        }
    }
}

// A move of the selection by the person is told with how it was made, before a click's
// single expand; one made in code is not told. The Qt backend's test asks the same.
TEST_F(TreeModelTest, SelectionMovesAreToldWithHowThePersonMadeThem) {
    Insert(nullptr, TVI_ROOT, "a");
    HTREEITEM b = Insert(nullptr, TVI_ROOT, "b");
    Lines heard;
    // Set straight in the map, replacing the handler OpenMain installed, so commands are no longer
    // logged for this test.
    Handlers()[IDD_MAIN] = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> INT_PTR {
        if (message != WM_NOTIFY) return FALSE;
        const auto* info = reinterpret_cast<const NMTREEVIEWA*>(lParam);
        const auto name = [&](HTREEITEM item) { return item != nullptr ? TextOf(item) : std::string("-"); };
        if (info->hdr.code == TVN_SINGLEEXPAND) heard.push_back("expand " + name(info->itemNew.hItem));
        if (info->hdr.code != TVN_SELCHANGEDA) return FALSE;
        // action is 1 for a mouse move and 2 for a keyboard move (TVC_BYMOUSE and TVC_BYKEYBOARD);
        // the caret read inside the notification shows the selection has already moved.
        heard.push_back("changed " + std::to_string(info->action) + " " + name(info->itemOld.hItem) + " " +
                        name(info->itemNew.hItem) + " caret " + name(TreeView_GetNextItem(tree, nullptr, TVGN_CARET)));
        return FALSE;
    };
    // Gives a mouse change from no selection to "b", followed by "b"'s single expand.
    ui.ClickTreeItem(tree, b);
    ui.PressTreeKey(tree, HeadlessBackend::TreeKey::Up);
    ui.PressTreeKey(tree, HeadlessBackend::TreeKey::Up);  // at the top: nothing moves
    // A selection made in code sends nothing, yet still moves the caret back to "b".
    TreeView_Select(tree, b, TVGN_CARET);
    EXPECT_EQ(heard, (Lines{"changed 1 - b caret b", "expand b", "changed 2 b a caret a"}));
    EXPECT_EQ(TreeView_GetNextItem(tree, nullptr, TVGN_CARET), b);
}

TEST_F(TreeModelTest, ARenameOffersAnEditBoxHoldingWhatWasTypedEvenWhenCancelled) {
    HTREEITEM item = Insert(nullptr, TVI_ROOT, "antigo");
    struct Case {
        bool cancelled;
        INT_PTR accept;
        const char* textAfter;
    };
    // Accepted; cancelled although the procedure would accept; refused by the procedure. Only the
    // first case keeps "novo".
    for (Case c : {Case{false, TRUE, "novo"}, Case{true, TRUE, "antigo"}, Case{false, FALSE, "antigo"}}) {
        std::string atBegin, atEnd;
        bool endTextNull = false;
        HWND editBox = nullptr;
        Handlers()[IDD_MAIN] = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> INT_PTR {
            if (message != WM_NOTIFY) return FALSE;
            auto* info = reinterpret_cast<NMTVDISPINFOA*>(lParam);
            EXPECT_EQ(info->hdr.hwndFrom, tree);
            char text[256] = {};
            // Looked up in every notification, so editBox holds the edit box still open during the
            // rename for probing afterwards.
            editBox = TreeView_GetEditControl(tree);
            GetWindowTextA(editBox, text, sizeof text);
            if (info->hdr.code == TVN_BEGINLABELEDITA) atBegin = text;
            if (info->hdr.code != TVN_ENDLABELEDITA) return FALSE;
            atEnd = text;
            // A cancelled rename delivers a null pszText even though the edit box still holds the
            // typed text.
            endTextNull = info->item.pszText == nullptr;
            // The answer to TVN_ENDLABELEDIT decides whether the new text is kept: TRUE keeps it,
            // FALSE refuses it.
            return c.accept;
        };
        ui.BeginRename(tree, item);
        ui.EndRename(tree, "novo", c.cancelled);
        EXPECT_EQ(atBegin, "antigo");
        EXPECT_EQ(atEnd, "novo");
        EXPECT_EQ(endTextNull, c.cancelled);
        EXPECT_EQ(TextOf(item), c.textAfter);
        EXPECT_EQ(TreeView_GetEditControl(tree), nullptr) << "the edit box is gone after the rename";
        char text[16] = "unchanged";
        // The old edit box handle no longer gives any text once the rename is over.
        EXPECT_EQ(GetWindowTextA(editBox, text, sizeof text), 0);
        // Start again from the old text for the next case.
        TVITEMA change;
        change.mask = TVIF_TEXT;
        change.hItem = item;
        change.pszText = const_cast<char*>("antigo");
        TreeView_SetItem(tree, &change);
    }
}

TEST_F(TreeModelTest, ImageListsCountWholeStripsAndTheDragImageCaptureAndCursorAreTracked) {
    // 32 by 32 images; the last two arguments are the initial size and the amount to grow by.
    HIMAGELIST list = ImageList_Create(32, 32, ILC_COLOR16, 4, 10);
    HBITMAP strip = LoadBitmapA(nullptr, IDB_TREE_IMAGES);  // 67 pixels wide: two images
    // A strip adds as many whole images as its width holds: 67 / 32 gives 2, and Add returns the
    // index of the first, 0.
    EXPECT_EQ(ImageList_Add(list, strip, nullptr), 0);
    EXPECT_TRUE(DeleteObject(strip));
    // The second DeleteObject fails because the bitmap is already gone.
    EXPECT_FALSE(DeleteObject(strip));
    EXPECT_EQ(ImageList_Add(list, strip, nullptr), -1) << "a deleted bitmap adds nothing";
    HBITMAP key = LoadBitmapA(nullptr, IDB_PUBLIC_KEY);  // 33 pixels: one image
    // 33 pixels hold one whole image, added at index 2 after the strip's two.
    EXPECT_EQ(ImageList_Add(list, key, nullptr), 2);
    EXPECT_EQ(ImageList_GetImageCount(list), 3);
    // An unknown bitmap id loads nothing.
    EXPECT_EQ(LoadBitmapA(nullptr, 4242), nullptr);
    TreeView_SetImageList(tree, list, TVSIL_NORMAL);
    EXPECT_EQ(ui.ImageCount(tree), 3);

    HTREEITEM item = Insert(nullptr, TVI_ROOT, "a");
    HIMAGELIST drag = TreeView_CreateDragImage(tree, item);
    ASSERT_NE(drag, nullptr);
    // The drag image, the capture and the cursor count are tracked separately, and each is undone
    // by its own call below.
    EXPECT_TRUE(ImageList_BeginDrag(drag, 0, 0, 0));
    EXPECT_TRUE(ImageList_DragEnter(tree, 5, 5));
    ShowCursor(FALSE);
    SetCapture(main);
    EXPECT_TRUE(ui.DragImageActive());
    EXPECT_TRUE(ui.MouseCaptured());
    // ShowCursor keeps a counter from 0: one FALSE makes it -1, and one TRUE brings it back to 0.
    EXPECT_EQ(ui.CursorShowCount(), -1);
    ImageList_DragLeave(tree);
    ImageList_EndDrag();
    ReleaseCapture();
    ShowCursor(TRUE);
    EXPECT_TRUE(ImageList_Destroy(drag));
    // Destroying the drag list a second time fails.
    EXPECT_FALSE(ImageList_Destroy(drag));
    EXPECT_FALSE(ui.DragImageActive());
    EXPECT_FALSE(ui.MouseCaptured());
    EXPECT_EQ(ui.CursorShowCount(), 0);

    ImageList_Destroy(list);
    // Destroying the list set on the tree leaves it with no images.
    EXPECT_EQ(ui.ImageCount(tree), 0);
}

// ---- texts and the recorder ---------------------------------------------------------------

TEST_F(HeadlessBackendTest, TextsAreCutAtTheirBufferLessOne) {
    OpenMain();
    SetDlgItemTextA(main, IDC_STATUS, "abcdefgh");
    char out[5] = "####";
    // out holds 5 bytes, so 4 characters and the terminator are copied and 4 is returned.
    EXPECT_EQ(GetDlgItemTextA(main, IDC_STATUS, out, sizeof out), 4u);
    EXPECT_STREQ(out, "abcd");
    // A one-byte buffer holds only the terminator, so nothing is copied and 0 is returned.
    EXPECT_EQ(GetWindowTextA(GetDlgItem(main, IDC_STATUS), out, 1), 0);
    EXPECT_STREQ(out, "");

    char path[8];
    // The 8-byte buffer takes the first 7 characters of the default module path, and the return is
    // the copied length.
    EXPECT_EQ(GetModuleFileNameA(nullptr, path, sizeof path), 7u);
    EXPECT_STREQ(path, "/opt/ke");
    ui.SetModulePath("/srv/k");
    // "/srv/k" fits whole in 6 characters.
    EXPECT_EQ(GetModuleFileNameA(nullptr, path, sizeof path), 6u);
    EXPECT_STREQ(path, "/srv/k");
}

TEST_F(HeadlessBackendTest, TheRecorderKeepsOneLinePerObservableEventInOrder) {
    OpenMain();
    HWND tree = GetDlgItem(main, IDC_TREE);
    // Drops the lines from opening the main window, so the list below starts at the first call.
    ui.ClearEvents();

    SetDlgItemTextA(main, IDC_STATUS, "pronto");
    SetDlgItemTextA(main, IDC_TOKEN_LABEL, "Keldar");
    EnableWindow(GetDlgItem(main, IDC_DELETE), TRUE);
    EnableWindow(GetDlgItem(main, IDC_VIEW), FALSE);
    MessageBoxA(nullptr, "Texto", "Erro", MB_OK | MB_ICONERROR);
    SetTimer(main, 1, 2000, nullptr);
    ui.AdvanceTime(2000);
    KillTimer(main, 1);
    // Sleep advances the virtual clock and leaves a line of its own.
    Sleep(100);
    TreeView_DeleteAllItems(tree);
    TVINSERTSTRUCTA insert;
    insert.hInsertAfter = TVI_ROOT;
    insert.item.mask = TVIF_TEXT;
    insert.item.pszText = const_cast<char*>("x");
    HTREEITEM x = TreeView_InsertItem(tree, &insert);
    // TVGN_FIRSTVISIBLE only scrolls "x" to the top; it is recorded but selects nothing, as the
    // last check shows.
    TreeView_Select(tree, x, TVGN_FIRSTVISIBLE);
    PostMessageA(main, WM_APP + 1, 0, 0);
    HWND login = ui.OpenDialogForTest(IDD_LOGIN, Proc<IDD_LOGIN>);
    // IDC_PIN is a password field: its event and text history keep the mask, while Text gives the
    // real value until the dialog ends.
    SetDlgItemTextA(login, IDC_PIN, "1234");
    EXPECT_EQ(ui.Text(login, IDC_PIN), "1234");
    EndDialog(login, 0);

    // One line per call above, in call order, with the tick recorded inside AdvanceTime.
    EXPECT_EQ(ui.Events(), (Lines{"status: pronto", "text 1073: Keldar", "enable 1065", "disable 1061",
                                  "box Erro: Texto", "timer 1 set 2000", "timer 1 tick", "timer 1 kill", "sleep 100",
                                  "tree clear", "tree insert x", "tree select-firstvisible x", "post 32769",
                                  "dialog 140 open", "text 1083: ****", "dialog 140 end 0"}));
    EXPECT_EQ(ui.TextHistory(main, IDC_STATUS), (Lines{"pronto"}));
    EXPECT_EQ(ui.TextHistory(login, IDC_PIN), (Lines{"****"})) << "a password field shows its mask";
    // Ending the login dialog empties its fields.
    EXPECT_EQ(ui.Text(login, IDC_PIN), "") << "wiped when its dialog is gone";
    EXPECT_EQ(ui.Selection(tree), nullptr) << "scrolling does not select";
}

// ---- the profile reader ----------------------------------------------------------------------

struct ProfileCase {
    const char* name;
    const char* section;
    const char* key;
    const char* fallback;
    // The buffer length passed to the reader; expected is both the text read and the length
    // returned.
    DWORD size;
    std::string expected;
    const char* file = "keldar.ini";  // under the test's directory; nullptr: a path of 260+ characters
};
void PrintTo(const ProfileCase& c, std::ostream* out) { *out << c.name; }

class ProfileReaderTable : public ::testing::TestWithParam<ProfileCase> {
protected:
    void SetUp() override {
        // A parameterized test's name holds a '/', replaced so it can be one directory name; the
        // process id keeps concurrent runs apart, and remove_all clears anything left by an
        // earlier run.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        m_dir = std::filesystem::temp_directory_path() / ("keldar-profile-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        // Every case reads this profile: Path with spaces around '=' and after the value, two
        // Files lines, an indented key, an empty value, a 300-character value, a second section,
        // and a lower-case [cert] section met again later.
        std::ofstream(m_dir / "keldar.ini") << "; the client's batch\n"
                                               "[Cert]\n"
                                               "Path = c:\\certs\\  \n"
                                               "Files=a.cer b.cer ;kept\n"
                                               "Files=second.cer\n"
                                               "  Indented=yes\n"
                                               "Empty=\n"
                                               "Long="
                                            << std::string(300, 'L')
                                            << "\n"
                                               "[Other]\n"
                                               "Path=other\n"
                                               "[cert]\n"
                                               "Extra=later section\n";
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // A path longer than 259 characters to a file that does exist.
    std::string LongPath() {
        std::filesystem::path dir = m_dir;
        // Three 90-character directories under m_dir push the path past 259 characters; the
        // profile is copied there, so the file exists and only the path's length can lead to the
        // default.
        for (char c : {'a', 'b', 'c'}) dir /= std::string(90, c);
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(m_dir / "keldar.ini", dir / "keldar.ini");
        return (dir / "keldar.ini").string();
    }

    std::filesystem::path m_dir;
};

TEST_P(ProfileReaderTable, ReadsOneValueOrTheDefault) {
    const ProfileCase& c = GetParam();
    // A null file stands for the long path.
    std::string file = c.file == nullptr ? LongPath() : (m_dir / c.file).string();
    ASSERT_TRUE(c.file != nullptr || file.size() > 259);
    // One byte past size holds '#' as a guard.
    std::vector<char> out(c.size + 1, '#');
    // The return is the number of characters copied, without the terminator.
    DWORD length = GetPrivateProfileStringA(c.section, c.key, c.fallback, out.data(), c.size, file.c_str());
    EXPECT_EQ(std::string(out.data()), c.expected);
    EXPECT_EQ(length, c.expected.size());
    EXPECT_EQ(out[c.size], '#') << "nothing written past the buffer";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileReaderTable,
    ::testing::Values(ProfileCase{"SurroundingSpacesGo", "Cert", "Path", "", 260, "c:\\certs\\"},
                      ProfileCase{"NamesMatchWithoutCase", "CERT", "pATH", "", 260, "c:\\certs\\"},
                      ProfileCase{"FirstMatchWinsAndSemicolonsAreText", "Cert", "Files", "", 260, "a.cer b.cer ;kept"},
                      ProfileCase{"AnIndentedLineIsAKeyOfItsOwn", "Cert", "Indented", "", 260, "yes"},
                      ProfileCase{"AnEmptyValueIsNotTheDefault", "Cert", "Empty", "dflt", 260, ""},
                      ProfileCase{"ALongLineIsReadWholeAndCut", "Cert", "Long", "", 260, std::string(259, 'L')},
                      ProfileCase{"ValueCutAtSizeLessOne", "Cert", "Path", "", 4, "c:\\"},
                      ProfileCase{"OtherSection", "Other", "Path", "", 260, "other"},
                      ProfileCase{"ASectionSeenAgainCounts", "Cert", "Extra", "", 260, "later section"},
                      ProfileCase{"MissingKey", "Cert", "Nothing", "dflt", 260, "dflt"},
                      ProfileCase{"MissingSection", "Nowhere", "Path", "dflt", 260, "dflt"},
                      ProfileCase{"MissingFile", "Cert", "Path", "dflt", 260, "dflt", "absent.ini"},
                      ProfileCase{"DefaultCutAtSizeLessOne", "Cert", "Nothing", "abcdef", 4, "abc"},
                      ProfileCase{"NullDefaultIsEmpty", "Cert", "Nothing", nullptr, 260, ""},
                      ProfileCase{"PathTooLongGivesTheDefault", "Cert", "Path", "dflt", 260, "dflt", nullptr}),
    [](const ::testing::TestParamInfo<ProfileCase>& test) { return std::string(test.param.name); });

TEST(ProfileReader, GivesTheDefaultForWhatIsNotARegularFileWithoutWaitingOrReadingOn) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("keldar-profile-odd-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Each odd kind is made under the directory, and the reader must give the 4-character default
    // for each.
    for (OddFile kind : kOddFiles) {
        SCOPED_TRACE(OddFileName(kind));
        const std::string file = (dir / OddFileName(kind)).string();
        MakeOddFile(file, kind);
        char out[16] = {};
        EXPECT_EQ(GetPrivateProfileStringA("Cert", "Path", "dflt", out, sizeof out, file.c_str()), 4u);
        EXPECT_STREQ(out, "dflt");
    }
    // Past 1 MiB a profile is not read at all, even when the value is on its first line.
    const std::string large = (dir / "large.ini").string();
    // The value sits on the second line, but the semicolon line takes the file past 1 MiB, so the
    // reader gives the default.
    std::ofstream(large) << "[Cert]\nPath=found\n" << std::string(1 << 20, ';') << "\n";
    char out[16] = {};
    GetPrivateProfileStringA("Cert", "Path", "dflt", out, sizeof out, large.c_str());
    EXPECT_STREQ(out, "dflt");
    std::filesystem::remove_all(dir);
}

}  // namespace
