// SPDX-License-Identifier: Apache-2.0
// The probe reads the token's own label once per token, not once per probe: SoftHSM2
// reads every object file for each search, and the probe runs every two seconds. What
// changes the label, or may have changed the token, makes the next probe read it again.
#include <gtest/gtest.h>

#include "tests/token/TokenFixture.h"

namespace {
// Probes the token through GetInfo while FaultyLibrary counts or fails chosen PKCS#11 calls, so
// each test can check how often the label object is searched for.
class OwnLabelCache : public TokenTest {
protected:
    // The label a probe shows, trailing spaces cut, or "ERR<result>".
    std::string Shown() {
        std::string label;
        signed char slot = 0;
        int result = GetInfo(label, slot);
        if (result != 0) return "ERR" + std::to_string(result);
        // find_last_not_of gives npos on an empty or all-space label, and npos + 1 wraps to 0, so
        // the result is "". For "Meu" padded to 32 bytes, the last non-space is at 2, so substr(0,
        // 3) gives "Meu".
        return label.substr(0, label.find_last_not_of(' ') + 1);
    }
};

// Three probes make one object search and open one session, yet GetTokenInfo is called at least
// once per probe, so the token's presence is checked every time while its label is not searched
// again.
TEST_F(OwnLabelCache, RepeatedProbesSearchTheTokenOnce) {
    ASSERT_EQ(SetLabel("Meu", UserPin()), 0);
    // Switched on after the label is set, so the exact counts below come from the probes alone.
    FaultyLibrary();
    EXPECT_EQ(Shown(), "Meu");
    EXPECT_EQ(Shown(), "Meu");
    EXPECT_EQ(Shown(), "Meu");
    EXPECT_EQ(Faults().Count(Call::FindObjectsInit), 1);
    EXPECT_EQ(Faults().Count(Call::OpenSession), 1);
    EXPECT_GE(Faults().Count(Call::GetTokenInfo), 3);
}

// With no label object, the probe shows the token's own label, and that empty search result is
// remembered too.
TEST_F(OwnLabelCache, ATokenWithoutAnOwnLabelIsSearchedOnceToo) {
    FaultyLibrary();
    EXPECT_EQ(Shown(), "Teste");
    EXPECT_EQ(Shown(), "Teste");
    EXPECT_EQ(Faults().Count(Call::FindObjectsInit), 1);
}

// A successful relabel shows its new label at once. After a relabel refused at CreateObject, the
// next probe searches once more and still finds "Novo", so the old object survived.
TEST_F(OwnLabelCache, RelabellingReadsItAgainEvenWhenItFails) {
    FaultyLibrary();
    EXPECT_EQ(Shown(), "Teste");
    ASSERT_EQ(SetLabel("Novo", UserPin()), 0);
    EXPECT_EQ(Shown(), "Novo");
    Faults().Fail(Call::CreateObject, CKR_DEVICE_MEMORY);
    EXPECT_NE(SetLabel("Outro", UserPin()), 0);
    int before = Faults().Count(Call::FindObjectsInit);
    EXPECT_EQ(Shown(), "Novo");
    EXPECT_EQ(Faults().Count(Call::FindObjectsInit), before + 1);
}

// A pulled token makes the probe report TOK_ERR_NO_TOKEN, and after Heal the label is searched
// again. A wrong-PIN login leaves the remembered label. A device error in another command's search
// makes the next probe search again.
TEST_F(OwnLabelCache, RemovalAndDeviceErrorsForgetItButAWrongPinDoesNot) {
    ASSERT_EQ(SetLabel("Meu", UserPin()), 0);
    FaultyLibrary();
    EXPECT_EQ(Shown(), "Meu");
    Faults().PullToken();
    EXPECT_EQ(Shown(), "ERR" + std::to_string(TOK_ERR_NO_TOKEN));
    Faults().Heal();
    int n = Faults().Count(Call::FindObjectsInit);
    EXPECT_EQ(Shown(), "Meu");
    EXPECT_EQ(Faults().Count(Call::FindObjectsInit), n + 1);

    EXPECT_EQ(Login("wrong-pin"), TOK_ERR_PIN_COUNT_LOW);
    n = Faults().Count(Call::FindObjectsInit);
    EXPECT_EQ(Shown(), "Meu");
    EXPECT_EQ(Faults().Count(Call::FindObjectsInit), n);

    Faults().Fail(Call::FindObjectsInit, CKR_DEVICE_ERROR);
    int end = 0;
    Certificates(&end);
    EXPECT_EQ(end, TOK_ERR_SESSION);
    n = Faults().Count(Call::FindObjectsInit);
    EXPECT_EQ(Shown(), "Meu");
    EXPECT_EQ(Faults().Count(Call::FindObjectsInit), n + 1);
}

// The first probe fails while reading the attribute, and the second searches again: two searches
// in all, so nothing was remembered from the failed read.
TEST_F(OwnLabelCache, AFailedReadIsAFailedProbeAndIsNotKept) {
    ASSERT_EQ(SetLabel("Meu", UserPin()), 0);
    FaultyLibrary();
    Faults().Fail(Call::GetAttributeValue, CKR_GENERAL_ERROR);
    EXPECT_NE(Shown(), "Meu");
    EXPECT_EQ(Shown(), "Meu");
    EXPECT_EQ(Faults().Count(Call::FindObjectsInit), 2);
}

// After formatting, the next probe searches again before showing the label.
TEST_F(OwnLabelCache, FormattingReadsItAgain) {
    ASSERT_EQ(SetLabel("Meu", UserPin()), 0);
    FaultyLibrary();
    EXPECT_EQ(Shown(), "Meu");
    ASSERT_EQ(Initialize("MARIGOLD"), 0);
    int n = Faults().Count(Call::FindObjectsInit);
    EXPECT_EQ(Shown(), "Meu");
    EXPECT_EQ(Faults().Count(Call::FindObjectsInit), n + 1);
}

// A second token exists. A moment of CKR_TOKEN_NOT_PRESENT on the first slot makes the next probe
// show a different label, not the one remembered, and the probe after it shows the first label
// again.
TEST_F(OwnLabelCache, AnotherTokenInTheFirstSlotIsReadAfresh) {
    ASSERT_EQ(SetLabel("Meu", UserPin()), 0);
    m_token.InitialiseToken("Segundo", SoPin(), UserPin());
    FaultyLibrary();
    const std::string first = Shown();
    Faults().Fail(Call::GetTokenInfo, CKR_TOKEN_NOT_PRESENT);
    const std::string second = Shown();
    EXPECT_NE(first, second) << "the second token's own label, not the first one's cached";
    EXPECT_EQ(Shown(), first);
}
}  // namespace
