// SPDX-License-Identifier: Apache-2.0
// A blank (factory-fresh, uninitialised) token: present under the label it reports, with
// nothing to list and nothing to log in to, until "Formatar" initialises it; no PIN is
// sent to it before.
#include <gtest/gtest.h>

#include "tests/token/TokenFixture.h"

namespace {

class BlankToken : public TokenTest {
protected:
    BlankToken() : TokenTest({.initialise = false}) {}
};

TEST_F(BlankToken, IsPresentListsNothingAndTakesNoPin) {
    FaultyLibrary();
    std::string label;
    signed char slot = 1;
    ASSERT_EQ(GetInfo(label, slot), 0);
    EXPECT_EQ(label, std::string(32, ' ')) << "SoftHSM2's blank slot reports no label";
    EXPECT_EQ(slot, 0);
    int end = 0;
    EXPECT_TRUE(Certificates(&end).empty());
    EXPECT_EQ(end, TOK_ERR_END);
    EXPECT_TRUE(PublicKeys(&end).empty());
    EXPECT_EQ(end, TOK_ERR_END);
    EXPECT_TRUE(PrivateKeys("MARIGOLD", &end).empty());
    EXPECT_EQ(end, TOK_ERR_END) << "a blank token holds nothing: the client keeps its state";
    EXPECT_EQ(Login("MARIGOLD"), TOK_ERR_NOT_FORMATTED);
    EXPECT_EQ(ChangePin("MARIGOLD", "novo-pin-5678"), TOK_ERR_NOT_FORMATTED);
    EXPECT_EQ(SetLabel("Meu", "MARIGOLD"), TOK_ERR_NOT_FORMATTED);
    EXPECT_EQ(Delete("Alice", "MARIGOLD"), TOK_ERR_NOT_FORMATTED);
    EXPECT_EQ(Faults().Count(Call::Login), 0);
    EXPECT_EQ(Faults().Count(Call::SetPin), 0);
}

TEST_F(BlankToken, FormatInitialisesItUnderTheProductName) {
    // SoftHSM2's blank slot reports CKF_SO_PIN_LOCKED: on a blank token that means nothing.
    ASSERT_EQ(Initialize("MARIGOLD"), 0);
    std::string label;
    signed char slot = 1;
    ASSERT_EQ(GetInfo(label, slot), 0);
    EXPECT_EQ(label, "Keldar" + std::string(26, ' '));
    EXPECT_EQ(Login("MARIGOLD"), 0);
    UnloadLibrary();
    EXPECT_TRUE(m_tool.LoginWorks("MARIGOLD"));
}

TEST_F(BlankToken, WithoutAnSoPinNothingIsSent) {
    EXPECT_EQ(InitializeWithSoPin("", "MARIGOLD"), TOK_ERR_NO_SO_PIN);
    std::string label;
    signed char slot = 1;
    ASSERT_EQ(GetInfo(label, slot), 0);
    EXPECT_EQ(label, std::string(32, ' ')) << "still blank";
}

}  // namespace
