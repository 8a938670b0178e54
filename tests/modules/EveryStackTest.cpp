// SPDX-License-Identifier: Apache-2.0
// The same story on every stack: the token is found and listed, the user PIN is checked
// by the token, and a certificate import is either stored or refused with a clear error
// and nothing written. What differs between stacks is in their facts.
#include <algorithm>

#include "session/ClientSession.h"
#include "tests/modules/StackFixture.h"

namespace {

const std::string kPlaceholder = "Nenhum certificado encontrado.";

class EveryStack : public StackTest, public ::testing::WithParamInterface<StackKind> {
protected:
    void SetUp() override { StartOn(MakeStack(GetParam())); }
};

TEST_P(EveryStack, TheTokenIsFoundWithItsLabelAndItsCertificatesListed) {
    // Thirty-three bytes so the 32-byte label field, pre-filled with spaces, always ends in a zero
    // and std::string stops there. The slot starts at 1 so the later check for 0 shows that the
    // call wrote it.
    char label[33] = {};
    std::fill(label, label + 32, ' ');
    char slot[2] = {1, 1};
    ASSERT_EQ(client.Library().TokCommand(TOKCMD_GET_INFO, label, 32, slot, 0, 0, 0), 0)
        << client.Library().LastFailure();
    // Only the prefix is compared because the label field is padded with spaces past the token's
    // own label.
    EXPECT_EQ(std::string(label).substr(0, Facts().tokenLabel.size()), Facts().tokenLabel);
    EXPECT_EQ(slot[0], 0);

    EXPECT_EQ(client.Status(), "Keldar conectado no slot: 0");
    EXPECT_EQ(client.LabelField().substr(0, Facts().tokenLabel.size()), Facts().tokenLabel);
    const std::vector<std::string> lines = client.TreeLines();
    // Top-level lines, with no leading spaces, are certificates, and indented lines are their
    // keys. For example, "Cert" and "  Cert - Chave Pública" count as 1, and the placeholder
    // counts as 0.
    const auto certificates = std::count_if(
        lines.begin(), lines.end(), [](const std::string& line) { return line[0] != ' ' && line != kPlaceholder; });
    // A stack whose facts expect no certificates must show the placeholder line alone.
    if (Facts().certificatesAtLeast == 0)
        EXPECT_EQ(lines, std::vector<std::string>{kPlaceholder});
    else
        EXPECT_GE(certificates, Facts().certificatesAtLeast) << ::testing::PrintToString(lines);
}

TEST_P(EveryStack, TheTokenRefusesAWrongPinAndTakesTheRightOne) {
    if (Facts().userPin.empty()) GTEST_SKIP() << "a token without login: its own test covers it";
    client.LogIn(Facts().wrongPin);
    std::vector<headless::MessageBoxRecord> boxes = client.NewBoxes();
    ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
    EXPECT_EQ(boxes[0].text.substr(0, kLoginFailed.size()), kLoginFailed);
    // A refused login leaves no PIN in the session and keeps delete disabled.
    EXPECT_STREQ(Session().pin, "");
    EXPECT_FALSE(client.Enabled(IDC_DELETE));

    client.LogIn(Facts().userPin);
    boxes = client.NewBoxes();
    EXPECT_TRUE(boxes.empty()) << Describe(boxes);
    EXPECT_STREQ(Session().pin, Facts().userPin.c_str());
    EXPECT_TRUE(client.Enabled(IDC_IMPORT_CER));
}

TEST_P(EveryStack, ACertificateImportIsStoredOrRefusedClearlyWithNothingWritten) {
    if (Facts().userPin.empty()) GTEST_SKIP() << "no login, so no import button: its own test covers it";
    client.LogIn(Facts().userPin);
    // Drops the login's boxes so that only the import's boxes are counted below.
    client.NewBoxes();
    const std::vector<ListedObject> before = Objects();
    const std::string path = CertificateFile("Importado", "5A");
    client.ImportCertificates({path});
    std::vector<headless::MessageBoxRecord> boxes = client.NewBoxes();
    // A writable stack shows only the notice box; a refusing one shows the notice and then an
    // error, hence 1 or 2.
    ASSERT_FALSE(boxes.empty());  // the notice before an import
    if (Facts().certificateWrites) {
        EXPECT_EQ(boxes.size(), 1u) << Describe(boxes) << client.Library().LastFailure();
        EXPECT_EQ(CountLabelled(Objects(), "Importado"), 1);
        const std::vector<std::string> lines = client.TreeLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Importado"), lines.end());
        return;
    }
    ASSERT_EQ(boxes.size(), 2u) << Describe(boxes);
    EXPECT_EQ(boxes[1].caption, "Erro");
    // The file is fine: the box does not leave the file to blame without the token's answer.
    const bool blamesOnlyTheFile =
        boxes[1].text.find(kBlamesTheFile) != std::string::npos && boxes[1].text.find('\n') == std::string::npos;
    EXPECT_FALSE(blamesOnlyTheFile) << boxes[1].text;
    // A refused import must leave the token with as many objects as before.
    EXPECT_EQ(Objects().size(), before.size());
}

// Each instance is named by StackName, so a failure names its stack.
INSTANTIATE_TEST_SUITE_P(Modules, EveryStack,
                         ::testing::Values(StackKind::SoftHsm2, StackKind::Opencryptoki, StackKind::Tpm2,
                                           StackKind::P11KitTrust, StackKind::OpenScCac),
                         [](const ::testing::TestParamInfo<StackKind>& param) { return StackName(param.param); });

}  // namespace
