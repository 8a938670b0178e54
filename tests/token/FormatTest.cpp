// TOKCMD_INITIALIZE: every object gone, the user PIN the call carries, the label kept;
// a wrong SO PIN or an unusable new PIN leave the token as it was.
#include <gtest/gtest.h>

#include "tests/token/TokenFixture.h"

namespace {

class Format : public TokenTest {
protected:
    void FillToken() {
        WriteCertificate("Alice", "01");
        GenerateKeyPair("Alice", "01");
        ASSERT_EQ(Listed().size(), 3u);
    }
};

TEST_F(Format, RemovesEveryObjectAndSetsTheNewUserPin) {
    FillToken();
    ASSERT_EQ(Initialize("MARIGOLD"), 0);
    EXPECT_TRUE(Certificates().empty());
    EXPECT_TRUE(PrivateKeys("MARIGOLD").empty());
    UnloadLibrary();
    EXPECT_TRUE(m_tool.LoginWorks("MARIGOLD"));
    EXPECT_FALSE(m_tool.LoginWorks(UserPin()));
    EXPECT_TRUE(m_tool.ListObjects("MARIGOLD").empty());
}

TEST_F(Format, KeepsTheTokenLabelAndTheOwnLabel) {
    std::string label;
    signed char slot = 0;
    ASSERT_EQ(Initialize("MARIGOLD"), 0);
    ASSERT_EQ(GetInfo(label, slot), 0);
    EXPECT_EQ(label.substr(0, 6), "Teste ");

    ASSERT_EQ(SetLabel("Meu Keldar", "MARIGOLD"), 0);
    ASSERT_EQ(Initialize("outro-pin"), 0);
    ASSERT_EQ(GetInfo(label, slot), 0);
    EXPECT_EQ(label, "Meu Keldar" + std::string(22, ' '));
    // The label object is all that is left.
    const std::vector<ListedObject> objects = m_tool.ListObjects("outro-pin");
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].kind, "Data");
}

TEST_F(Format, WrongSoPinLeavesTheTokenAsItWas) {
    FillToken();
    UnloadLibrary();
    Pkcs11Library::Options options;
    options.modulePath = SoftHsmToken::ModulePath();
    options.soPin = "wrong-so-pin";
    std::string error;
    auto library = Pkcs11Library::Load(options, error);
    ASSERT_TRUE(library);
    char pin[] = "MARIGOLD";
    EXPECT_EQ(library->TokCommand(TOKCMD_INITIALIZE, pin, 8, nullptr, 0, 0, 0), TOK_ERR_PIN_REFUSED);
    EXPECT_EQ(library->LastFailure(), "C_InitToken: CKR_PIN_INCORRECT");
    library.reset();
    EXPECT_EQ(Listed().size(), 3u);
    EXPECT_FALSE(m_tool.LoginWorks("MARIGOLD"));
}

TEST_F(Format, NewPinOfAnUnusableLengthWipesNothing) {
    FillToken();
    EXPECT_EQ(Initialize("abc"), TOK_ERR_PIN_LEN);
    UnloadLibrary();
    EXPECT_EQ(Listed().size(), 3u);
}

TEST_F(Format, NoTokenIsNoToken) {
    FaultyLibrary();
    Faults().PullToken();
    EXPECT_EQ(Initialize("MARIGOLD"), TOK_ERR_NO_TOKEN);
}

}  // namespace
