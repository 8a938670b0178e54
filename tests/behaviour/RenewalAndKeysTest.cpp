// SPDX-License-Identifier: Apache-2.0
// A person's day at the keys: a renewed certificate beside the old one under the same
// name, Enter pressed on each question that destroys something, and a PIN typed as soon
// as the login dialog opens.
#include "commands/Commands.h"
#include "tests/support/ClientFixture.h"

namespace {

const char kDeleteQuestion[] =
    "Voc\352 est\341 prestes a excluir este certicado e suas chaves do seu Keldar. Voc\352 realmente deseja "
    "prosseguir?";
const char kEmptyPin[] = "Erro, digite o seu PIN/senha e pressione o bot\343o (OK).";

// Ana's certificate was renewed: the old one is listed first, the new one second, each
// with its own key pair; Bruno has one.
class RenewalTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        lib.token.certificates = {"Ana", "Ana", "Bruno"};
        lib.token.certificateDates = {{"01/03/2023 10:00:00 -03", "01/03/2025 10:00:00 -03"},
                                      {"20/02/2025 09:30:00 -03", "20/02/2028 09:30:00 -03"},
                                      {"05/05/2024 08:00:00 -03", "05/05/2027 08:00:00 -03"}};
        lib.token.publicKeys = {"Ana", "Ana", "Bruno"};
        lib.token.publicKeyOwners = {1, 0, -1};
        lib.token.privateKeys = {"Ana", "Ana", "Bruno"};
        lib.token.privateKeyOwners = {1, 0, -1};
        StartLoggedIn("1234");
        ui.AdvanceTime(1000);
    }
    // The entry on that row of the collapsed tree, clicked.
    void ClickRow(int row) { ui.ClickTreeItem(Tree(), ui.TreeItemAt(Tree(), row)); }
    // The entry on that row clicked and viewed: the ordinal of the name the library is
    // asked to show, -1 when it is not asked once for "Ana".
    int ViewedOrdinalOfRow(int row) {
        ClickRow(row);
        lib.ClearCalls();
        ui.Click(main, IDC_VIEW);
        const std::vector<FakeCall> views = lib.CallsOf("TokViewCertificate");
        return views.size() == 1 && views[0].args[0] == "Ana" ? views[0].ordinal : -1;
    }
};

TEST_F(RenewalTest, EachKeySitsUnderItsOwnCertificateAndTheLowerEntryIsTheOneViewedAndDeleted) {
    EXPECT_EQ(TreeLines(),
              (Lines{"Ana", "  Ana - Chave P\372blica", "  Ana - Chave Privada", "Ana", "  Ana - Chave P\372blica",
                     "  Ana - Chave Privada", "Bruno", "  Bruno - Chave P\372blica", "  Bruno - Chave Privada"}));

    // The lower Ana is the second certificate of that name, both for a view and a delete.
    EXPECT_EQ(ViewedOrdinalOfRow(1), 1);

    ClickRow(1);
    NewBoxes();
    ui.OnMessageBox([](const headless::MessageBoxRecord&) { return IDYES; });
    ui.Click(main, IDC_DELETE);
    const std::vector<headless::MessageBoxRecord> boxes = NewBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].text, std::string(kDeleteQuestion) +
                                 "\n\nV\341lido de 20/02/2025 09:30:00 -03 at\351 20/02/2028 09:30:00 -03.");
    ASSERT_EQ(lib.CountOf("TokDeleteCertificate"), 1);
    EXPECT_EQ(lib.CallsOf("TokDeleteCertificate")[0].ordinal, 1);

    // The old certificate and its keys stay; the renewed one and its keys are gone.
    EXPECT_EQ(lib.token.certificateDates[0].first, "01/03/2023 10:00:00 -03");
    EXPECT_EQ(TreeLines(), (Lines{"Ana", "  Ana - Chave P\372blica", "  Ana - Chave Privada", "Bruno",
                                  "  Bruno - Chave P\372blica", "  Bruno - Chave Privada"}));
}

TEST_F(RenewalTest, TheUpperEntryIsTheFirstOfItsNameAndAKeyOfNoneGoesUnderTheFirst) {
    lib.token.publicKeyOwners = {-1, 0, -1};
    ui.AdvanceTime(1000);
    S().refreshPending = 1;
    ui.AdvanceTime(2000);
    EXPECT_EQ(TreeLines(),
              (Lines{"Ana", "  Ana - Chave P\372blica", "  Ana - Chave P\372blica", "  Ana - Chave Privada", "Ana",
                     "  Ana - Chave Privada", "Bruno", "  Bruno - Chave P\372blica", "  Bruno - Chave Privada"}));
    EXPECT_EQ(ViewedOrdinalOfRow(0), 0);
}

// Enter on every question that destroys something answers No: nothing is formatted or
// deleted however often it is pressed.
TEST_F(RenewalTest, EnterOnEachDestructiveQuestionAnswersNo) {
    const auto pressEnter = [](const headless::MessageBoxRecord& box) { return EnterAnswer(box); };
    NewBoxes();
    ui.OnMessageBox(pressEnter);
    ui.Click(main, IDC_FORMAT);
    ClickRow(0);
    ui.OnMessageBox(pressEnter);
    ui.Click(main, IDC_DELETE);
    const std::vector<headless::MessageBoxRecord> boxes = NewBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (const headless::MessageBoxRecord& box : boxes) EXPECT_EQ(box.answer, IDNO) << box.text;
    EXPECT_EQ(lib.CountOf("TokCommand", TOKCMD_INITIALIZE), 0);
    EXPECT_EQ(lib.CountOf("TokDeleteCertificate"), 0);
    EXPECT_EQ(lib.token.certificates.size(), 3u);
}

// ---- the login dialog --------------------------------------------------------------

TEST_F(ClientTest, APinTypedAtOnceGoesIntoThePinFieldAndAnEmptyOneNeverReachesTheToken) {
    lib.token.userPin = "1234";
    Start();
    HWND focusAtOpen = nullptr;
    HWND pinField = nullptr;
    ui.OnDialog(IDD_LOGIN, [&](HWND dialog) {
        focusAtOpen = ui.Focus();
        pinField = GetDlgItem(dialog, IDC_PIN);
        ui.PressEnter(dialog);  // nothing typed yet
        EXPECT_EQ(ui.Focus(), pinField) << "the refusal leaves the focus in the PIN field";
        ui.Type(dialog, IDC_PIN, "1234");
        ui.PressEnter(dialog);
    });
    lib.ClearCalls();
    NewBoxes();
    ui.Click(main, IDC_CONFIGURE);
    EXPECT_EQ(focusAtOpen, pinField);
    const std::vector<headless::MessageBoxRecord> boxes = NewBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].text, kEmptyPin);
    EXPECT_EQ(boxes[0].caption, "Erro");
    const std::vector<FakeCall> logins = lib.CallsOf("TokCommand", TOKCMD_LOGIN);
    ASSERT_EQ(logins.size(), 1u) << "only the typed PIN is sent";
    EXPECT_EQ(logins[0].args[0], "1234");
    EXPECT_STREQ(S().pin, "1234");
}

}  // namespace
