// SPDX-License-Identifier: Apache-2.0
// What the client does with the token's more precise answers: the second line of the
// login, format and import error boxes, and the library told when the client forgets its
// PIN, so the login the library holds never outlives the PIN the client holds.
#include "commands/Commands.h"
#include "tests/support/ClientFixture.h"

namespace {

// First lines of the error boxes; a more precise token answer adds a second line after a newline,
// which the tests build as first line, "\n", second line.
const char kLoginFailed[] = "Erro, n\343o foi poss\355vel fazer o login.";
const char kFormatFailed[] =
    "Erro, n\343o foi poss\355vel formatar (INITIALZE) o seu Keldar, conecte-o novamente no computador e "
    "tente novamente.";
const char kImportFailed[] =
    "Erro ao importar certificado para o Keldar, verfique se o certificado \351 X.509 e codificado por DER";

// Each test starts from a token holding PIN 1234, one certificate and one private key, both named
// Ana.
class TokenAnswersTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        lib.token.userPin = "1234";
        lib.token.certificates = {"Ana"};
        lib.token.privateKeys = {"Ana"};
    }
    // Drops earlier calls, boxes and events, so the checks that follow see only the next action.
    void Idle() {
        lib.ClearCalls();
        NewBoxes();
        ui.ClearEvents();
    }
    // The one error box the last action showed.
    std::string OnlyErrorText() {
        const std::vector<Box> boxes = Simplified(NewBoxes());
        // Anything but exactly one box captioned Erro yields a count text that cannot match, so a
        // failure shows how many boxes appeared.
        if (boxes.size() != 1 || boxes[0].caption != "Erro") return "<" + std::to_string(boxes.size()) + " boxes>";
        return boxes[0].text;
    }
};

struct LoginAnswer {
    const char* name;
    int result;
    std::string secondLine;  // empty: the login text alone
};

class LoginAnswers : public TokenAnswersTest, public ::testing::WithParamInterface<LoginAnswer> {};

// The same forced result is applied to the login and then to the PIN change, and both boxes must
// read alike; after Escape the client holds no PIN.
TEST_P(LoginAnswers, KeepTheLoginTextFirstAndNameTheTokensState) {
    const LoginAnswer& c = GetParam();
    const std::string expected = c.secondLine.empty() ? kLoginFailed : std::string(kLoginFailed) + "\n" + c.secondLine;
    Start();
    Idle();
    // Forces the login command's result; the PIN change gets its own forced result further down.
    lib.ForceResult("TokCommand:" + std::to_string(TOKCMD_LOGIN), c.result);
    ui.OnDialog(IDD_LOGIN, [&](HWND d) {
        ui.Type(d, IDC_PIN, "9999");
        ui.Click(d, IDC_LOGIN_OK);
        EXPECT_EQ(OnlyErrorText(), expected) << "login";
        lib.ForceResult("TokCommand:" + std::to_string(TOKCMD_CHANGE_PIN), c.result);
        ui.Click(d, IDC_CHANGE_PIN);
        ui.Type(d, IDC_NEW_PIN, "5678");
        ui.Type(d, IDC_CONFIRM_PIN, "5678");
        ui.Click(d, IDC_LOGIN_OK);
        EXPECT_EQ(OnlyErrorText(), expected) << "PIN change";
        ui.PressEscape(d);
    });
    ui.Click(main, IDC_CONFIGURE);
    EXPECT_STREQ(S().pin, "");
}

// Refused and Length keep the login text alone; every other row adds a line naming the token's
// state.
INSTANTIATE_TEST_SUITE_P(
    Results, LoginAnswers,
    ::testing::Values(
        LoginAnswer{"Refused", TOK_ERR_PIN_REFUSED, ""}, LoginAnswer{"Length", TOK_ERR_PIN_LEN, ""},
        LoginAnswer{"CountLow", TOK_ERR_PIN_COUNT_LOW,
                    "O token j\341 registrou tentativas erradas de PIN/senha: restam poucas antes do bloqueio."},
        LoginAnswer{"FinalTry", TOK_ERR_PIN_FINAL_TRY,
                    "Aten\347\343o: resta apenas uma tentativa; se o PIN/senha for digitado errado mais uma vez, o "
                    "token ser\341 bloqueado."},
        LoginAnswer{"Locked", TOK_ERR_PIN_BLOCKED, "O PIN/senha est\341 bloqueado (ou expirado) no token."},
        LoginAnswer{"Blank", TOK_ERR_NOT_FORMATTED,
                    "O token est\341 em branco (n\343o formatado): use \"Formatar\" antes de fazer o login."}),
    [](const auto& row) { return std::string(row.param.name); });

struct FormatAnswer {
    const char* name;
    int result;
    std::string secondLine;
};

class FormatAnswers : public TokenAnswersTest, public ::testing::WithParamInterface<FormatAnswer> {};

TEST_P(FormatAnswers, KeepTheFormatTextFirstAndSayWhy) {
    const FormatAnswer& c = GetParam();
    Start();
    Idle();
    lib.ForceResult("TokCommand:" + std::to_string(TOKCMD_INITIALIZE), c.result);
    // Two Yes answers, one for each confirmation the format asks first; the third box is the
    // failure itself.
    for (int i = 0; i < 2; ++i) ui.OnMessageBox([](const headless::MessageBoxRecord&) { return IDYES; });
    ui.Click(main, IDC_FORMAT);
    std::vector<Box> boxes = Simplified(NewBoxes());
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].text, c.secondLine.empty() ? kFormatFailed : std::string(kFormatFailed) + "\n" + c.secondLine);
    // A failed format also leaves the client without a PIN.
    EXPECT_STREQ(S().pin, "");
}

// Only a missing token keeps the single line; each PIN-related answer adds why, and most add that
// nothing was sent.
INSTANTIATE_TEST_SUITE_P(
    Results, FormatAnswers,
    ::testing::Values(
        FormatAnswer{"TokenGone", TOK_ERR_NO_TOKEN, ""},
        FormatAnswer{
            "NoSoPin", TOK_ERR_NO_SO_PIN,
            "Nenhum PIN do administrador (SoPin) est\341 configurado para este token; nada foi enviado a ele."},
        FormatAnswer{"SoPinRefused", TOK_ERR_PIN_REFUSED,
                     "O token recusou o PIN do administrador (SoPin) configurado."},
        FormatAnswer{"SoPinLocked", TOK_ERR_SO_PIN_LOCKED,
                     "O PIN do administrador (SO) deste token est\341 bloqueado; nada foi enviado a ele."},
        FormatAnswer{"SoPinFinalTry", TOK_ERR_SO_PIN_FINAL_TRY,
                     "Resta apenas uma tentativa do PIN do administrador (SO) deste token; para n\343o bloque\341-lo, "
                     "nada foi enviado a ele."}),
    [](const auto& row) { return std::string(row.param.name); });

// The two forced results are taken in turn, one per file in the list: the write refusal adds a
// line about the token, while the bad-file answer keeps the one line.
TEST_F(TokenAnswersTest, AnImportTheTokenRefusesDoesNotBlameTheFile) {
    StartLoggedIn("1234");
    Idle();
    lib.ForceResult("TokImportCertificate", TOK_ERR_WRITE_REFUSED);
    lib.ForceResult("TokImportCertificate", TOK_ERR_BAD_FILE);
    ImportCertificateList("/certs a.cer b.cer");
    const std::vector<Box> boxes = Simplified(NewBoxes());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, std::string(kImportFailed) +
                                 "\nO token recusou a grava\347\343o: ele \351 somente leitura ou exige login.");
    EXPECT_EQ(boxes[1].text, kImportFailed) << "a file the library refuses keeps the one line";
}

// The token vanishes and two probe ticks pass; the logout comes right after the first probe that
// finds it gone and is not repeated on the second.
TEST_F(TokenAnswersTest, TheLibraryLetsTheLoginGoWheneverTheClientForgetsItsPin) {
    StartLoggedIn("1234");
    ASSERT_TRUE(lib.token.heldLogin);
    Idle();
    lib.token.present = false;
    ui.AdvanceTime(2000);
    ui.AdvanceTime(2000);
    EXPECT_EQ(CallTrace(), (Lines{"probe", "logout", "probe"})) << "told once, when the PIN goes";
    EXPECT_FALSE(lib.token.heldLogin);
    EXPECT_STREQ(S().pin, "");
}

// After the refused private listing and a following tick, the PIN is cleared and the library logs
// out exactly once.
TEST_F(TokenAnswersTest, ARefusedPrivateKeyListingForgetsThePinAndTheLogin) {
    StartLoggedIn("1234");
    Idle();
    lib.ForceResult("TokNextPrivateKey", TOK_ERR_PIN_REFUSED);
    ui.AdvanceTime(1000);
    ui.AdvanceTime(2000);
    EXPECT_STREQ(S().pin, "");
    EXPECT_FALSE(lib.token.heldLogin);
    EXPECT_EQ(lib.CountOf("TokCommand", TOKCMD_LOGOUT), 1);
}

}  // namespace
