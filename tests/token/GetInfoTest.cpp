// SPDX-License-Identifier: Apache-2.0
// TOKCMD_GET_INFO: presence, the 32-byte space-padded label, the slot's position.
#include <gtest/gtest.h>

#include "tests/token/TokenFixture.h"

namespace {

class TokenInfo : public TokenTest {};

TEST_F(TokenInfo, ReportsTheTokenLabelPaddedAndTheFirstPosition) {
    std::string label;
    signed char slot = 1;
    ASSERT_EQ(GetInfo(label, slot), 0);
    EXPECT_EQ(label, "Teste" + std::string(27, ' '));
    EXPECT_EQ(slot, 0);
}

class GetInfoAccents : public TokenTest {
protected:
    GetInfoAccents() : TokenTest({.label = "Cart\xC3\xA3o \xCE\xA9"}) {}
};

TEST_F(GetInfoAccents, ConvertsTheLabelToWindows1252) {
    std::string label;
    signed char slot = 1;
    ASSERT_EQ(GetInfo(label, slot), 0);
    const std::string shown = "Cart\xE3o \\u{3A9}";
    EXPECT_EQ(label, shown + std::string(32 - shown.size(), ' '));
}

TEST_F(TokenInfo, PositionIsThePlaceInTheSlotListNotTheSlotId) {
    m_token.InitialiseToken("Segundo", SoPin(), UserPin());
    FaultyLibrary();
    std::string first;
    signed char slot = 1;
    ASSERT_EQ(GetInfo(first, slot), 0);
    EXPECT_EQ(slot, 0);
    // The first slot's token cannot be read: the token is the one of the second slot,
    // shown as 1 although SoftHSM2's slot ids are large numbers.
    Faults().Fail(Call::GetTokenInfo, CKR_TOKEN_NOT_PRESENT);
    std::string second;
    ASSERT_EQ(GetInfo(second, slot), 0);
    EXPECT_EQ(slot, 1);
    EXPECT_NE(second, first);
    EXPECT_TRUE(second.rfind("Segundo ", 0) == 0 || second.rfind("Teste ", 0) == 0) << second;
}

TEST_F(TokenInfo, TokenPulledOutIsNoToken) {
    FaultyLibrary();
    Faults().PullToken();
    std::string label;
    signed char slot = 1;
    EXPECT_EQ(GetInfo(label, slot), TOK_ERR_NO_TOKEN);
    Faults().Heal();
    EXPECT_EQ(GetInfo(label, slot), 0);
}

TEST_F(TokenInfo, ProbeOpensOneSessionAndSearchesOnce) {
    for (int i = 0; i < 5; ++i) WriteCertificate("Cert " + std::to_string(i));
    ASSERT_EQ(SetLabel("Meu Keldar", UserPin()), 0);
    FaultyLibrary();
    std::string label;
    signed char slot = 1;
    ASSERT_EQ(GetInfo(label, slot), 0);
    EXPECT_EQ(label.substr(0, 11), "Meu Keldar ");
    EXPECT_EQ(Faults().Count(Call::OpenSession), 1);
    EXPECT_EQ(Faults().Count(Call::FindObjectsInit), 1);
    // Class and label of the 5 certificates and the label object, one read each; then
    // the label object's application and value together.
    EXPECT_EQ(Faults().Count(Call::GetAttributeValue), 5 + 1 + 1);
}

TEST_F(TokenInfo, RefusesAShortLabelBuffer) {
    char label[8];
    EXPECT_EQ(Library().TokCommand(TOKCMD_GET_INFO, label, 8, nullptr, 0, 0, 0), TOK_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Library().TokCommand(TOKCMD_GET_INFO, nullptr, 32, nullptr, 0, 0, 0), TOK_ERR_BAD_ARGUMENT);
}

TEST_F(TokenInfo, UnknownOperationIsRefused) {
    EXPECT_EQ(Library().TokCommand(3, nullptr, 0, nullptr, 0, 0, 0), TOK_ERR_UNSUPPORTED);
}

}  // namespace
