// SPDX-License-Identifier: Apache-2.0
// A PIN with accents on the embedded token: the one the person chooses in the client
// opens the token in other programs, and one an earlier version stored in its own bytes
// still opens it, and from then on opens it in other programs too.
#include "session/ClientSession.h"
#include "tests/e2e/EmbeddedTokenClient.h"

namespace {

const char kTypedPin[] = "senha-\xE7\xE3o";         // "senha-ção" as the client holds it
const char kUtf8Pin[] = "senha-\xC3\xA7\xC3\xA3o";  // as other programs send it

using NonAsciiPin = EmbeddedTokenClient;

TEST_F(NonAsciiPin, APinChosenInTheClientOpensTheTokenInAnotherProgram) {
    LogIn("MARIGOLD", kTypedPin);
    EXPECT_STREQ(Session().pin, kTypedPin);
    EXPECT_TRUE(Tool().LoginWorks(kUtf8Pin));
    EXPECT_FALSE(Tool().LoginWorks(kTypedPin));
    Restart();
    LogIn(kTypedPin);
    EXPECT_STREQ(Session().pin, kTypedPin);
}

// The earlier version's PIN is the user PIN (a plain login), or the factory PIN of the
// settings (the login that leads into the change).
struct EarlierPinCase {
    const char* what;
    bool factory;
};

class EarlierPin : public EmbeddedTokenClient, public ::testing::WithParamInterface<EarlierPinCase> {};

TEST_P(EarlierPin, StillOpensTheTokenAndIsThenTheUtf8One) {
    ASSERT_EQ(Tool().Run({"--login", "--pin", "MARIGOLD", "--change-pin", "--new-pin", kTypedPin}).exitCode, 0);
    if (GetParam().factory) {
        settings.factoryPin = kTypedPin;
        Restart();
        LogIn(kTypedPin, "novo-pin-1");
        EXPECT_STREQ(Session().pin, "novo-pin-1");
        EXPECT_TRUE(Tool().LoginWorks("novo-pin-1"));
    } else {
        Restart();
        LogIn(kTypedPin);
        EXPECT_STREQ(Session().pin, kTypedPin);
        EXPECT_TRUE(Tool().LoginWorks(kUtf8Pin));
    }
    for (const std::string& box : NewBoxTexts()) EXPECT_EQ(box.rfind("Erro", 0), std::string::npos) << box;
    EXPECT_FALSE(Tool().LoginWorks(kTypedPin));
}

INSTANTIATE_TEST_SUITE_P(Paths, EarlierPin,
                         ::testing::Values(EarlierPinCase{"login", false}, EarlierPinCase{"factory_change", true}),
                         [](const ::testing::TestParamInfo<EarlierPinCase>& tested) {
                             return std::string(tested.param.what);
                         });

}  // namespace
