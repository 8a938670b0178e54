// SPDX-License-Identifier: Apache-2.0
// opencryptoki's software token: a writable token with real PIN counters. A blank token
// is formatted through the client with the factory SO PIN from the settings, and the
// login box names each counter the token reports, down to a locked PIN.
#include <algorithm>

#include "session/ClientSession.h"
#include "tests/modules/StackFixture.h"

namespace {

const std::string kPriv = " - Chave Privada";

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(StackTest, AnOpencryptokiBlankTokenIsFormattedAndThenTakesEveryWrite) {
    settings.soPin = OpencryptokiStack::kFactorySoPin;
    StartOn(std::make_unique<OpencryptokiStack>(/*blank=*/true));
    EXPECT_EQ(client.Status(), "Keldar conectado no slot: 0") << "a blank token is shown, so it can be formatted";

    client.Format();
    std::vector<headless::MessageBoxRecord> boxes = client.NewBoxes();
    ASSERT_EQ(boxes.size(), 3u) << Describe(boxes) << client.Library().LastFailure();
    EXPECT_EQ(boxes[2].text, "Token formatado (initialized) com sucesso, seu novo pin \351 (MARIGOLD).");

    client.LogIn("MARIGOLD", "pin-2468");
    boxes = client.NewBoxes();
    ASSERT_EQ(boxes.size(), 1u) << Describe(boxes) << client.Library().LastFailure();  // the factory PIN notice
    EXPECT_STREQ(Session().pin, "pin-2468");
    EXPECT_TRUE(Tool().LoginWorks("pin-2468"));

    client.ImportCertificates({CertificateFile("Importado", "5B")});
    client.ImportPkcs12(Pkcs12File("Fulano"), "senha", "Meu certificado");
    client.Relabel("Token da Maria");
    boxes = client.NewBoxes();
    EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(), [](const auto& box) { return box.caption == "Erro"; }), 0)
        << Describe(boxes) << client.Library().LastFailure();
    std::vector<ListedObject> objects = Tool().ListObjects("pin-2468");
    EXPECT_EQ(CountLabelled(objects, "Importado"), 1);
    EXPECT_EQ(CountLabelled(objects, "Meu certificado"), 3) << "certificate, public and private key";
    EXPECT_TRUE(Has(client.TreeLines(), "  Meu certificado" + kPriv));
    EXPECT_EQ(client.LabelField().substr(0, 14), "Token da Maria");

    client.Delete("Meu certificado");
    objects = Tool().ListObjects("pin-2468");
    EXPECT_EQ(CountLabelled(objects, "Meu certificado"), 0);
    EXPECT_EQ(CountLabelled(objects, "Importado"), 1);
}

// Each state of the counter the token reports gets its own line under the login
// message: count low, final try, locked; once locked, the right PIN gets the locked line.
TEST_F(StackTest, TheOpencryptokiLoginBoxNamesEachPinCounterDownToTheLock) {
    StartOn(std::make_unique<OpencryptokiStack>());
    const std::string pins[] = {Facts().wrongPin, Facts().wrongPin, Facts().wrongPin, Facts().userPin};
    std::vector<std::string> reasons;
    for (const std::string& pin : pins) {
        client.LogIn(pin);
        const std::vector<headless::MessageBoxRecord> boxes = client.NewBoxes();
        ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
        EXPECT_EQ(boxes[0].text.substr(0, kLoginFailed.size()), kLoginFailed);
        EXPECT_STREQ(Session().pin, "");
        reasons.push_back(boxes[0].text.substr(kLoginFailed.size()));
    }
    for (const std::string& reason : reasons) EXPECT_GT(reason.size(), 1u) << "a line with the counter's state";
    EXPECT_NE(reasons[0], reasons[1]) << "count low, then final try";
    EXPECT_NE(reasons[1], reasons[2]) << "final try, then locked";
    EXPECT_EQ(reasons[3], reasons[2]) << "the right PIN is locked out too";
    EXPECT_FALSE(Tool().LoginWorks(Facts().userPin));
}

// Two wrong SO logins leave the SO PIN one try from its lock. Formatting then sends no SO
// PIN at all, not even the right one from the settings: the token is neither locked nor
// wiped. (A wrong SO PIN given to C_InitToken counts against the user PIN on this token,
// so the SO's tries are spent through C_Login here.)
TEST_F(StackTest, FormattingOpencryptokiDoesNotSpendTheLastSoPinTry) {
    settings.soPin = OpencryptokiStack::kSoPin;
    StartOn(std::make_unique<OpencryptokiStack>());
    for (int i = 0; i < 2; ++i) {
        const ProgramResult refused = Tool().Run(
            {"--login", "--login-type", "so", "--so-pin", "so-wrong", "--init-pin", "--new-pin", "12345678"});
        ASSERT_NE(refused.exitCode, 0) << refused.output;
    }
    ASSERT_NE(Tool().Run({"--list-token-slots"}).output.find("final SO PIN try"), std::string::npos);

    client.Idle();
    client.Format();
    const std::vector<headless::MessageBoxRecord> boxes = client.NewBoxes();
    ASSERT_EQ(boxes.size(), 3u) << Describe(boxes);
    EXPECT_EQ(boxes[2].caption, "Erro");
    const std::string flags = Tool().Run({"--list-token-slots"}).output;
    EXPECT_NE(flags.find("final SO PIN try"), std::string::npos) << flags;
    EXPECT_TRUE(Tool().LoginWorks(Facts().userPin)) << "nothing was wiped";
}

// A format the token refuses (here: no SO PIN configured) leaves the person's PIN as it
// was, and the refresh after the error box logs in with that PIN, not the factory PIN:
// each wrong login would spend one of its three tries.
TEST_F(StackTest, AFailedFormatSpendsNoTryOfThePersonsPin) {
    StartOn(std::make_unique<OpencryptokiStack>());
    client.LogIn(Facts().userPin);
    ASSERT_STREQ(Session().pin, Facts().userPin.c_str()) << Describe(client.NewBoxes());
    client.NewBoxes();

    client.Format();
    const std::vector<headless::MessageBoxRecord> boxes = client.NewBoxes();
    ASSERT_EQ(boxes.size(), 3u) << Describe(boxes);
    EXPECT_EQ(boxes[2].caption, "Erro");
    const std::string flags = Tool().Run({"--list-token-slots"}).output;
    EXPECT_EQ(flags.find("user PIN count low"), std::string::npos) << flags;
    EXPECT_EQ(flags.find("final user PIN try"), std::string::npos) << flags;
    EXPECT_TRUE(Tool().LoginWorks(Facts().userPin));
}

}  // namespace
