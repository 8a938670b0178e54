// SPDX-License-Identifier: Apache-2.0
// OpenSC's own driver over pcscd with a virtual CAC card: a read-only card whose objects
// the card's driver names, pulled out and put back, beside an empty second reader.
#include <algorithm>

#include "session/ClientSession.h"
#include "tests/modules/StackFixture.h"

namespace {

const std::string kIdCertificate = "CAC ID Certificate";
const std::string kPub = " - Chave P\372blica";
const std::string kPriv = " - Chave Privada";

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class OpenScCac : public StackTest {
protected:
    void SetUp() override {
        auto started = std::make_unique<OpenScCacStack>();
        card = started.get();
        StartOn(std::move(started));
    }
    OpenScCacStack* card = nullptr;
};

TEST_F(OpenScCac, TheCardsCertificatesAreListedAndViewedAndItsPrivateKeysShownAfterLogin) {
    std::vector<std::string> lines = client.TreeLines();
    EXPECT_TRUE(Has(lines, kIdCertificate)) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "  " + kIdCertificate + kPub)) << ::testing::PrintToString(lines);

    client.Idle();  // the probe after the first rebuild lets the tree be used
    client.ClickEntry(kIdCertificate);
    client.Ui().Click(client.Main(), IDC_VIEW);
    client.Ui().WaitForWorkers();
    const auto shown = client.Ui().CertificatesShown();
    ASSERT_EQ(shown.size(), 1u) << Describe(client.NewBoxes());
    EXPECT_EQ(shown[0], card->Certificate(0));

    client.LogIn(Facts().userPin);
    EXPECT_TRUE(client.NewBoxes().empty());
    lines = client.TreeLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.ends_with(kPriv); }),
              2)
        << ::testing::PrintToString(lines);
}

TEST_F(OpenScCac, ACardPulledOutLeavesNoTokenAndIsFoundAgainWhenPutBack) {
    client.LogIn(Facts().userPin);
    ASSERT_TRUE(client.NewBoxes().empty());

    std::string error;
    ASSERT_TRUE(card->PullOut(error)) << error;
    client.Idle();
    EXPECT_EQ(client.Status(), "Nenhum Keldar conectado");
    EXPECT_STREQ(Session().pin, "") << "the PIN of a card that went away is forgotten";
    // The second reader is empty: the probe does not take it for a token.
    char label[33] = {};
    char slot[2] = {1, 1};
    EXPECT_EQ(client.Library().TokCommand(TOKCMD_GET_INFO, label, 32, slot, 0, 0, 0), TOK_ERR_NO_TOKEN);

    ASSERT_TRUE(card->PutBack(error)) << error;
    client.Idle();
    EXPECT_EQ(client.Status(), "Keldar conectado no slot: 0");
    EXPECT_TRUE(Has(client.TreeLines(), kIdCertificate));
    // The sessions of before are gone with the card; a new login works.
    client.LogIn(Facts().userPin);
    const auto boxes = client.NewBoxes();
    EXPECT_TRUE(boxes.empty()) << Describe(boxes) << client.Library().LastFailure();
    EXPECT_STREQ(Session().pin, Facts().userPin.c_str());
}

TEST_F(OpenScCac, EveryWriteIsRefusedWithAnErrorAndTheCardKeepsWhatItHeld) {
    client.LogIn(Facts().userPin);
    client.NewBoxes();
    const std::vector<ListedObject> before = Objects();

    client.ImportPkcs12(Pkcs12File("Fulano"), "senha", "Meu certificado");
    client.Relabel("Outro nome");
    client.Delete(kIdCertificate);
    std::vector<headless::MessageBoxRecord> boxes = client.NewBoxes();
    const auto errors =
        std::count_if(boxes.begin(), boxes.end(), [](const auto& box) { return box.caption == "Erro"; });
    EXPECT_EQ(errors, 3) << Describe(boxes);

    const std::vector<ListedObject> after = Objects();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].label, before[i].label);
    EXPECT_EQ(client.LabelField().substr(0, Facts().tokenLabel.size()), Facts().tokenLabel);
}

}  // namespace
