// SPDX-License-Identifier: Apache-2.0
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

// A wrong SO PIN is refused by the token before it wipes anything; without one the
// token is not even asked.
struct SoPinSetting {
    const char* what;
    std::string soPin;
    int expected;
    std::string failure;
};

class SoPinSettings : public Format, public ::testing::WithParamInterface<SoPinSetting> {};

TEST_P(SoPinSettings, LeaveTheTokenAsItWas) {
    FillToken();
    std::string failure;
    EXPECT_EQ(InitializeWithSoPin(GetParam().soPin, "MARIGOLD", &failure), GetParam().expected);
    EXPECT_EQ(failure, GetParam().failure);
    UnloadLibrary();
    EXPECT_EQ(Listed().size(), 3u);
    EXPECT_FALSE(m_tool.LoginWorks("MARIGOLD"));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SoPinSettings,
    ::testing::Values(SoPinSetting{"wrong", "wrong-so-pin", TOK_ERR_PIN_REFUSED, "C_InitToken: CKR_PIN_INCORRECT"},
                      SoPinSetting{"none", "", TOK_ERR_NO_SO_PIN, "TOKCMD_INITIALIZE: no SO PIN configured"}),
    [](const ::testing::TestParamInfo<SoPinSetting>& tested) { return std::string(tested.param.what); });

TEST_F(Format, NewPinOfAnUnusableLengthWipesNothing) {
    FillToken();
    EXPECT_EQ(Initialize("abc"), TOK_ERR_PIN_LEN);
    UnloadLibrary();
    EXPECT_EQ(Listed().size(), 3u);
}

// A token that reports its SO PIN locked or at its last try is not sent the SO PIN.
struct SoPinState {
    const char* what;
    CK_FLAGS reported;
    int expected;
};

class SoPinStates : public Format, public ::testing::WithParamInterface<SoPinState> {};

TEST_P(SoPinStates, AreNotSentTheSoPin) {
    FillToken();
    FaultyLibrary();
    Faults().ReportFlags(GetParam().reported);
    EXPECT_EQ(Initialize("MARIGOLD"), GetParam().expected);
    EXPECT_EQ(Faults().Count(Call::InitToken), 0);
    EXPECT_EQ(Faults().Count(Call::Login), 0);
    UnloadLibrary();
    EXPECT_EQ(Listed().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, SoPinStates,
    ::testing::Values(SoPinState{"locked", CKF_SO_PIN_LOCKED, TOK_ERR_SO_PIN_LOCKED},
                      SoPinState{"final_try", CKF_SO_PIN_COUNT_LOW | CKF_SO_PIN_FINAL_TRY, TOK_ERR_SO_PIN_FINAL_TRY}),
    [](const ::testing::TestParamInfo<SoPinState>& tested) { return std::string(tested.param.what); });

TEST_F(Format, NoTokenIsNoToken) {
    FaultyLibrary();
    Faults().PullToken();
    EXPECT_EQ(Initialize("MARIGOLD"), TOK_ERR_NO_TOKEN);
}

}  // namespace
