// SPDX-License-Identifier: Apache-2.0
// The client on the headless backend over the real token library and SoftHSM2, with the
// token pulled out and plugged back in through the fault-injecting module: the window
// follows at the next tick of its presence timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "maindialog/MainDialog.h"
#include "platform/headless/HeadlessBackend.h"
#include "res/Resources.h"
#include "res/resource.h"
#include "session/ClientSession.h"
#include "tests/faults/FaultyLibrary.h"
#include "tests/support/ClientFixture.h"
#include "tests/support/TestPki.h"
#include "token/softtoken/SoftToken.h"

namespace {

using Lines = std::vector<std::string>;

// The tests type this PIN into the login dialog, then expect Session().pin to hold it while the
// token stays and to be empty once the token goes.
constexpr char kUserPin[] = "pin-12345";  // not a factory PIN: the login is a plain one
constexpr char kPresent[] = "Keldar conectado no slot: 0";
constexpr char kAbsent[] = "Nenhum Keldar conectado";
// The string is split after the hex escape because a hex escape takes every hex digit that follows
// it, so "\xFAb" would be read as one character. The two leading spaces are the indent TreeLines
// gives a depth-1 entry.
const std::string kPublicKey =
    "  Alice - Chave P\xFA"
    "blica";
const std::string kPrivateKey = "  Alice - Chave Privada";

// SetUp builds a SoftHSM2 token holding Alice's identity, installs the headless backend and the
// faulty library, and opens the main dialog. TearDown undoes this in reverse order.
class ClientPresence : public ::testing::Test {
protected:
    void SetUp() override {
        const SoftTokenResult prepared =
            PrepareEmbeddedToken(m_home.path() + "/keldar-cliente", DefaultSoftHsmModule(), kUserPin, m_settings.soPin);
        ASSERT_TRUE(prepared.ok) << prepared.error;
        // The viewer callback records nothing and returns 0, because no test here opens the
        // viewer.
        m_loaded =
            std::make_unique<FaultyLibrary>(m_settings.soPin, [](const std::uint8_t*, std::size_t) { return 0; });

        testpki::CertificateOptions options;
        options.commonName = "Alice";
        options.key = testpki::MakeKey(testpki::KeyType::EcP256);
        const std::string path =
            m_home.Write("alice.p12", testpki::MakePkcs12(testpki::MakeCertificate(options), "senha"));
        // The PIN length is passed separately from the PIN, and 0 means the import succeeded.
        ASSERT_EQ(m_loaded->library->TokImportPkcs12(path.c_str(), kUserPin, static_cast<int>(std::strlen(kUserPin)),
                                                     "senha", "Alice"),
                  0);

        // The backend and the library are installed before the session is reset and the dialog is
        // opened.
        SetBackend(&m_ui);
        SetTokenLibrary(m_loaded->library.get());
        ResetClientSessionForStart(m_settings);
        m_main = m_ui.OpenDialogForTest(IDD_MAIN, MainDlgProc);
        m_ui.AdvanceTime(2000);  // the first tick enables the tree the start-up rebuild left disabled
    }

    void TearDown() override {
        // The test waits for the workers first, so that no worker thread still calls the library
        // when it is unset and destroyed.
        m_ui.WaitForWorkers();
        SetTokenLibrary(nullptr);
        SetBackend(nullptr);
        m_loaded.reset();
        // This keeps the next test from finding this test's SoftHSM2 configuration in the
        // environment.
        unsetenv("SOFTHSM2_CONF");
    }

    FaultInjectingModule& Token() { return *m_loaded->faults; }

    void LogIn(const std::string& pin) {
        // The handler is registered before Configure is clicked, because that click opens the
        // login dialog. If the dialog is still open after OK, for example because the PIN was
        // refused, Escape closes it so the click can return.
        m_ui.OnDialog(IDD_LOGIN, [this, pin](HWND dialog) {
            m_ui.Type(dialog, IDC_PIN, pin);
            m_ui.Click(dialog, IDC_LOGIN_OK);
            if (m_ui.FindDialog(IDD_LOGIN) != nullptr) m_ui.PressEscape(dialog);
        });
        m_ui.Click(m_main, IDC_CONFIGURE);
    }

    Lines TreeLines() {
        Lines lines;
        for (const headless::TreeEntry& entry : m_ui.Tree(Session().hTree))
            lines.push_back(std::string(2 * static_cast<std::size_t>(entry.depth), ' ') + entry.text);
        return lines;
    }
    std::string Status() { return m_ui.Text(m_main, IDC_STATUS); }
    bool Enabled(int id) { return m_ui.Enabled(m_main, id); }
    // Every rebuild here starts by inserting the placeholder (the selection is the reset
    // marker once the token has gone), and nothing else inserts it.
    int Rebuilds() {
        // Only events since the last ClearEvents are counted, so the tests clear the events just
        // before the tick they measure.
        const std::vector<std::string> events = m_ui.Events();
        return static_cast<int>(
            std::count(events.begin(), events.end(), std::string("tree insert ") + NO_CERTIFICATE_TEXT));
    }

    // The present state of a person who is not logged in.
    void ExpectPresentLoggedOut() {
        // Without a login, the tree shows only the public key entry, and the import, delete and
        // label buttons stay disabled.
        EXPECT_EQ(Status(), kPresent);
        EXPECT_EQ(m_ui.Text(m_main, IDC_TOKEN_LABEL).substr(0, 7), "Keldar ");
        for (const int id : {IDC_CONFIGURE, IDC_VIEW, IDC_FORMAT, IDC_TREE}) EXPECT_TRUE(Enabled(id)) << id;
        for (const int id : {IDC_IMPORT_CER, IDC_IMPORT_PKCS12, IDC_DELETE, IDC_MODIFY_LABEL})
            EXPECT_FALSE(Enabled(id)) << id;
        EXPECT_STREQ(Session().pin, "");
        EXPECT_EQ(TreeLines(), (Lines{"Alice", kPublicKey}));
    }

    void ExpectAbsent() {
        EXPECT_EQ(Status(), kAbsent);
        // With the token gone, every command button and the tree are disabled, and the placeholder
        // is the only entry.
        for (const int id : kCommandButtons) EXPECT_FALSE(Enabled(id)) << id;
        EXPECT_FALSE(Enabled(IDC_TREE));
        EXPECT_STREQ(Session().pin, "");
        EXPECT_EQ(TreeLines(), (Lines{NO_CERTIFICATE_TEXT}));
    }

    testpki::TempDir m_home;
    Settings m_settings;
    headless::HeadlessBackend m_ui{ClientResources()};
    std::unique_ptr<FaultyLibrary> m_loaded;
    HWND m_main = nullptr;
};

TEST_F(ClientPresence, PulledOutWhileLoggedInShowsTheAbsentStateAndComesBackLoggedOut) {
    ExpectPresentLoggedOut();
    LogIn(kUserPin);
    ASSERT_STREQ(Session().pin, kUserPin);
    ASSERT_EQ(TreeLines(), (Lines{"Alice", kPublicKey, kPrivateKey}));
    ASSERT_TRUE(Enabled(IDC_DELETE));
    // Each AdvanceTime(2000) lets one tick of the presence timer run.
    m_ui.AdvanceTime(2000);  // the rebuild the login asked for happens at its next probe

    // The pull-out takes effect at the next tick: one rebuild, the PIN forgotten, and the absent
    // state shown.
    Token().PullOut();
    m_ui.ClearEvents();
    m_ui.AdvanceTime(2000);
    ExpectAbsent();
    EXPECT_EQ(Rebuilds(), 1) << "the tree is rebuilt once when the token goes";
    EXPECT_EQ(m_ui.Text(m_main, IDC_TOKEN_LABEL).substr(0, 7), "Keldar ") << "the label field keeps the last label";

    m_ui.ClearEvents();
    m_ui.AdvanceTime(2000);
    ExpectAbsent();
    EXPECT_EQ(Rebuilds(), 0) << "later ticks probe without rebuilding";

    Token().PlugIn();
    m_ui.ClearEvents();
    m_ui.AdvanceTime(2000);
    ExpectPresentLoggedOut();
    EXPECT_EQ(Rebuilds(), 1) << "the tree is rebuilt once when the token returns";
}

TEST_F(ClientPresence, PulledAndPluggedInBetweenTwoTicksChangesNothing) {
    LogIn(kUserPin);
    ASSERT_STREQ(Session().pin, kUserPin);
    m_ui.AdvanceTime(2000);
    const Lines tree = TreeLines();

    // Both changes happen within one timer interval, so the next probe finds the token present and
    // keeps the login, the tree and the buttons as they were.
    Token().PullOut();
    Token().PlugIn();
    m_ui.ClearEvents();
    m_ui.AdvanceTime(2000);
    EXPECT_EQ(Status(), kPresent);
    EXPECT_STREQ(Session().pin, kUserPin);
    EXPECT_TRUE(Enabled(IDC_DELETE));
    EXPECT_EQ(TreeLines(), tree);
}

}  // namespace
