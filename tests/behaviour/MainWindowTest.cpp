// SPDX-License-Identifier: Apache-2.0
// The main window: its keys, its command routing, moving it, and closing it.
#include "tests/support/ClientFixture.h"

namespace {

using MainWindowTest = ClientTest;

TEST_F(MainWindowTest, EscapeDoesNothingAndEnterOpensTheLoginDialog) {
    Start();
    // Clearing the start-up probe's calls means the checks below see only what the key presses
    // cause.
    lib.ClearCalls();
    ui.PressEscape(main);
    // Escape must not end the main dialog, so it is still the window found for its template.
    EXPECT_EQ(ui.FindDialog(IDD_MAIN), main);
    // Every command stops the timer, so finding it still armed at its 2000 ms interval shows that
    // no command handler ran.
    EXPECT_EQ(Timer(), 2000u);

    bool opened = false;
    // The handler runs once the modal login dialog opens and cancels it at once, so the Enter
    // press returns to the test.
    ui.OnDialog(IDD_LOGIN, [&](HWND dialog) {
        opened = true;
        ui.PressEscape(dialog);
    });
    ui.PressEnter(main);
    EXPECT_TRUE(opened);
    EXPECT_FALSE(Timer().has_value()) << "the command stopped the timer and the cancelled dialog did not probe";
}

TEST_F(MainWindowTest, AltWithAnUnderlinedLetterPressesOnlyAnEnabledButton) {
    Start();
    lib.ClearCalls();
    ui.PressAlt(main, 'e');  // "&Excluir Certificado" is disabled until a login
    // No library call at all shows that the disabled button's command never ran.
    EXPECT_TRUE(lib.Calls().empty());
    EXPECT_EQ(Timer(), 2000u) << "no command ran";

    bool opened = false;
    ui.OnDialog(IDD_LOGIN, [&](HWND dialog) {
        opened = true;
        ui.PressEscape(dialog);
    });
    // Alt+c matches the underlined letter of the configure button, which is enabled without a
    // login, so its command opens the login dialog.
    ui.PressAlt(main, 'c');
    EXPECT_TRUE(opened);
}

TEST_F(MainWindowTest, CommandsOutsideTheButtonRangeDoNothingAndLeaveTheTimerRunning) {
    Start();
    // Each id is sent as a button click; none may reach a handler, so the timer stays armed after
    // each one.
    for (int id : {1064, 1060, 1069, 1072, IDOK, IDCANCEL}) {
        SendMessageA(main, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED), 0);
        EXPECT_EQ(Timer(), 2000u) << id;
    }
    EXPECT_TRUE(ui.MessageBoxes().empty());
}

TEST_F(MainWindowTest, APressOnAnEmptySpotMovesTheWindow) {
    Start();
    // The point lies on no control, so the press is taken as a drag of the window and exactly one
    // move is recorded.
    ui.LButtonDown(main, 100, 10);
    EXPECT_EQ(ui.WindowMoves(), 1);
}

TEST_F(MainWindowTest, ClosingWhileLoggedInEndsTheProcessWithCodeOneAndTellsTheTokenNothing) {
    StartLoggedIn("1234");
    lib.ClearCalls();
    // The headless backend reports the end of the process by throwing ProcessExit, so reaching the
    // line after Close means the window stayed open.
    try {
        ui.Close(main);
        FAIL() << "closing the window ends the process";
    } catch (const headless::ProcessExit& exit) {
        EXPECT_EQ(exit.code, 1);
    }
    // The backend also records the exit code, apart from the one carried by the exception.
    EXPECT_EQ(ui.ExitCode(), 1);
    // No logout or other token call is made on the way out.
    EXPECT_TRUE(lib.Calls().empty());
}

TEST_F(MainWindowTest, TheWindowBuildsFromItsTemplateWithThePlaceholderEntry) {
    // With no token present the buttons keep their template texts and the tree holds only its
    // placeholder entry.
    lib.token.present = false;
    Start();
    struct Expect {
        int id;
        const char* text;
    };
    for (Expect e : {Expect{IDC_VIEW, "&Ver detalhes"}, Expect{IDC_IMPORT_CER, "&Importar (*.cer)"},
                     Expect{IDC_IMPORT_PKCS12, "Importar &PKCS#12"}, Expect{IDC_DELETE, "&Excluir Certificado"},
                     Expect{IDC_FORMAT, "&Formatar"}, Expect{IDC_MODIFY_LABEL, "&Modificar Label"},
                     Expect{IDC_CONFIGURE, "&Configurar"}}) {
        EXPECT_EQ(ui.Text(main, e.id), e.text);
    }
    std::vector<headless::TreeEntry> entries = TreeEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], (headless::TreeEntry{0, "Nenhum certificado encontrado.", 0, 1}));
}

}  // namespace
