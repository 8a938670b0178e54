// SPDX-License-Identifier: Apache-2.0
// The client on a factory-fresh (blank) token of the person's own SoftHSM2: it shows as
// present with "Formatar" enabled, a login is refused without a PIN try and says why,
// and "Formatar" initialises it with the SoPin setting.
#include <gtest/gtest.h>

#include "maindialog/MainDialog.h"
#include "platform/headless/HeadlessBackend.h"
#include "program/Startup.h"
#include "res/Resources.h"
#include "res/resource.h"
#include "session/ClientSession.h"
#include "tests/support/Pkcs11Tool.h"
#include "tests/support/SoftHsmToken.h"

namespace {

// Fixture over a SoftHSM2 token created with initialise = false, driven through the headless
// backend; each test gets a fresh token, library and main dialog.
class BlankTokenClient : public ::testing::Test {
protected:
    // Order matters: the backend is installed before any dialog exists, the library is loaded from
    // the settings and installed, the session is reset with those settings, and only then is the
    // main dialog opened; AdvanceTime(2000) moves the backend's clock on before the tests read the
    // first status.
    void SetUp() override {
        SetBackend(&m_ui);
        m_settings.module = SoftHsmToken::ModulePath();
        m_settings.soPin = "so-novo-1234";
        m_library = LoadTokenLibrary(m_settings);
        ASSERT_TRUE(m_library);
        SetTokenLibrary(m_library.get());
        ResetClientSessionForStart(m_settings);
        m_main = m_ui.OpenDialogForTest(IDD_MAIN, MainDlgProc);
        m_ui.AdvanceTime(2000);
    }
    // The library and backend are unhooked before the library is destroyed, so no global is left
    // pointing at a freed object.
    void TearDown() override {
        SetTokenLibrary(nullptr);
        SetBackend(nullptr);
        m_library.reset();
    }
    // MessageBoxes keeps every box shown since SetUp, so sizes checked later count all boxes, not
    // just new ones.
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const headless::MessageBoxRecord& box : m_ui.MessageBoxes()) texts.push_back(box.text);
        return texts;
    }

    // Members are built in declaration order, so the token exists before the library is loaded in
    // SetUp and is destroyed after m_ui and m_library.
    SoftHsmToken m_blank{SoftHsmToken::Options{.initialise = false}};
    headless::HeadlessBackend m_ui{ClientResources()};
    Settings m_settings;
    std::unique_ptr<TokenLibrary> m_library;
    HWND m_main = nullptr;
};

TEST_F(BlankTokenClient, IsPresentRefusesALoginAndIsFormatted) {
    EXPECT_EQ(m_ui.Text(m_main, IDC_STATUS), "Keldar conectado no slot: 0");
    EXPECT_TRUE(m_ui.Enabled(m_main, IDC_FORMAT));
    EXPECT_TRUE(m_ui.Enabled(m_main, IDC_CONFIGURE));
    EXPECT_TRUE(BoxTexts().empty());

    // The handler types the PIN and presses OK, then Escape to leave the dialog once the login is
    // refused.
    m_ui.OnDialog(IDD_LOGIN, [&](HWND dialog) {
        m_ui.Type(dialog, IDC_PIN, "MARIGOLD");
        m_ui.Click(dialog, IDC_LOGIN_OK);
        m_ui.PressEscape(dialog);
    });
    m_ui.Click(m_main, IDC_CONFIGURE);
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0],
              "Erro, n\343o foi poss\355vel fazer o login.\nO token est\341 em branco (n\343o formatado): use "
              "\"Formatar\" antes de fazer o login.");
    EXPECT_EQ(m_ui.Text(m_main, IDC_STATUS), "Keldar conectado no slot: 0") << "still present";

    // Two answers are queued for Format's two questions, so the count goes from 1 to 4: the
    // earlier refusal, two questions and the result at index 3.
    m_ui.OnMessageBox([](const headless::MessageBoxRecord&) { return IDYES; });
    m_ui.OnMessageBox([](const headless::MessageBoxRecord&) { return IDYES; });
    m_ui.Click(m_main, IDC_FORMAT);
    ASSERT_EQ(BoxTexts().size(), 4u);
    EXPECT_EQ(BoxTexts()[3], "Token formatado (initialized) com sucesso, seu novo pin \351 (MARIGOLD).");
    // The label field is padded to 31 characters: 6 for the label plus 25 spaces.
    EXPECT_EQ(m_ui.Text(m_main, IDC_TOKEN_LABEL), "Keldar" + std::string(25, ' '));
    EXPECT_TRUE(Pkcs11Tool(SoftHsmToken::ModulePath()).LoginWorks("MARIGOLD"));
}

}  // namespace
