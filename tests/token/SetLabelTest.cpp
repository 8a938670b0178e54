// SPDX-License-Identifier: Apache-2.0
// TOKCMD_SET_LABEL: the library's own label object, shown by TOKCMD_GET_INFO.
#include <gtest/gtest.h>

#include "tests/token/TokenFixture.h"

namespace {

// Reads back what TOKCMD_GET_INFO shows after TOKCMD_SET_LABEL.
class Relabel : public TokenTest {
protected:
    std::string ShownLabel() {
        std::string label;
        signed char slot = 0;
        // Any non-zero GetInfo result maps to a text that no padded label can equal.
        if (GetInfo(label, slot) != 0) return "<no token>";
        return label;
    }
    // GET_INFO shows the label space-padded to 32 bytes. For example, "Segundo" (7 bytes) gets 25
    // spaces. Callers pass at most 32 bytes.
    static std::string Padded(const std::string& text) { return text + std::string(32 - text.size(), ' '); }
};

TEST_F(Relabel, NewLabelIsShownAndOutlivesTheLibrary) {
    ASSERT_EQ(SetLabel("Cart\xE3o da Maria", UserPin()), 0);
    EXPECT_EQ(ShownLabel(), Padded("Cart\xE3o da Maria"));
    // The label is read again after the library is unloaded, so it comes from the object stored on
    // the token.
    UnloadLibrary();
    EXPECT_EQ(ShownLabel(), Padded("Cart\xE3o da Maria"));
}

TEST_F(Relabel, ReplacesTheOldLabelObject) {
    ASSERT_EQ(SetLabel("Primeiro", UserPin()), 0);
    ASSERT_EQ(SetLabel("Segundo", UserPin()), 0);
    EXPECT_EQ(ShownLabel(), Padded("Segundo"));
    // Exactly one data object keeps that label after two relabels: the first is replaced, not
    // joined by a second.
    EXPECT_EQ(CountListed(m_tool.ListObjects(), "Data", "keldar-token-label"), 1);
}

TEST_F(Relabel, EmptyAndLongestLabels) {
    ASSERT_EQ(SetLabel("", UserPin()), 0);
    EXPECT_EQ(ShownLabel(), std::string(32, ' '));
    const std::string longest(31, 'Z');
    ASSERT_EQ(SetLabel(longest, UserPin()), 0);
    EXPECT_EQ(ShownLabel(), Padded(longest));
    // 31 bytes are accepted, and 32 are refused with TOK_ERR_BAD_ARGUMENT, leaving the 31-byte
    // label in place.
    EXPECT_EQ(SetLabel(std::string(32, 'Z'), UserPin()), TOK_ERR_BAD_ARGUMENT);
    EXPECT_EQ(ShownLabel(), Padded(longest));
}

TEST_F(Relabel, RefusedOrEmptyPinChangesNothing) {
    ASSERT_EQ(SetLabel("Antes", UserPin()), 0);
    EXPECT_EQ(SetLabel("Depois", "wrong-pin"), TOK_ERR_PIN_REFUSED);
    EXPECT_EQ(SetLabel("Depois", ""), TOK_ERR_PIN_REFUSED);
    EXPECT_EQ(ShownLabel(), Padded("Antes"));
}

TEST_F(Relabel, FailedWriteKeepsTheOldLabel) {
    FaultyLibrary();
    ASSERT_EQ(SetLabel("Antes", UserPin()), 0);
    Faults().Fail(Call::CreateObject, CKR_DEVICE_MEMORY);
    // With CreateObject refused, the relabel fails and "Antes" is still shown, so the token is not
    // left without its label.
    EXPECT_NE(SetLabel("Depois", UserPin()), 0);
    EXPECT_EQ(ShownLabel(), Padded("Antes"));
}

}  // namespace
