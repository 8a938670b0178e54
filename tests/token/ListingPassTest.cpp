// SPDX-License-Identifier: Apache-2.0
// A rebuild's passes share one listing: the probe that reads the token (or else the
// certificate pass) lists every object once, the passes that follow at once start from
// it, and any other call, a second probe included, makes the next pass read the token
// again, so a change made by another program between runs always shows.
#include <gtest/gtest.h>

#include "tests/token/TokenFixture.h"

namespace {

using Names = std::vector<std::string>;

class ListingPassTest : public TokenTest {
protected:
    void SetUp() override {
        WriteCertificate("Bob");
        GenerateKeyPair("Alice", "01");
        GenerateKeyPair("Bob", "02");
        FaultyLibrary();
    }

    int Probe() {
        std::string label;
        signed char slot = 1;
        return GetInfo(label, slot);
    }

    // A whole rebuild's listing: the three passes in a row.
    void ExpectWholeListing(const char* context) {
        EXPECT_EQ(Certificates(), (Names{"Bob"})) << context;
        EXPECT_EQ(PublicKeys(), (Names{"Alice", "Bob"})) << context;
        EXPECT_EQ(PrivateKeys(UserPin()), (Names{"Alice", "Bob"})) << context;
    }
};

TEST_F(ListingPassTest, ProbeThatReadsTheTokenServesTheRebuildWithOneMoreSearchForThePrivateKeys) {
    ASSERT_EQ(Probe(), 0);
    ExpectWholeListing("after the first probe");
    EXPECT_EQ(Faults().Count(Call::FindObjectsInit), 2);  // every object; the private keys under the PIN
    EXPECT_EQ(Faults().Count(Call::OpenSession), 1);
    EXPECT_EQ(Faults().Count(Call::GetTokenInfo), 1);
}

TEST_F(ListingPassTest, RebuildAfterAProbeThatKnewTheLabelListsTheTokenOnce) {
    ASSERT_EQ(Probe(), 0);
    ExpectWholeListing("first rebuild");
    const int searches = Faults().Count(Call::FindObjectsInit);
    const int sessions = Faults().Count(Call::OpenSession);
    ASSERT_EQ(Probe(), 0);  // the own label is kept: no search
    ExpectWholeListing("second rebuild");
    EXPECT_EQ(Faults().Count(Call::FindObjectsInit) - searches, 2);
    EXPECT_EQ(Faults().Count(Call::OpenSession) - sessions, 1);
}

// Once the client has logged in, the library holds the login, and a login is the whole
// application's: the one listing of a rebuild sees the private keys too, so a rebuild
// with the PIN searches the token once and logs in no more, whether the probe or the
// certificate pass made that listing.
TEST_F(ListingPassTest, UnderTheHeldLoginARebuildWithThePinSearchesTheTokenOnce) {
    ASSERT_EQ(Login(UserPin()), 0);
    for (const char* rebuild : {"after the first probe", "after a probe that knew the label"}) {
        const int searches = Faults().Count(Call::FindObjectsInit);
        const int sessions = Faults().Count(Call::OpenSession);
        const int logins = Faults().Count(Call::Login);
        ASSERT_EQ(Probe(), 0);
        ExpectWholeListing(rebuild);
        EXPECT_EQ(Faults().Count(Call::FindObjectsInit) - searches, 1) << rebuild;
        EXPECT_EQ(Faults().Count(Call::OpenSession) - sessions, 1) << rebuild;
        EXPECT_EQ(Faults().Count(Call::Login) - logins, 0) << rebuild;
    }
}

// The refresh after a login asks for a rebuild right as one ends, with no call between
// them: nothing can have changed the token, and the second gives what the first read
// without a search, a session or a login; the next run after any call reads again.
TEST_F(ListingPassTest, RebuildRightAfterAWholeOneReadsTheTokenNoMore) {
    for (const bool held : {false, true}) {
        if (held) {
            ASSERT_EQ(Login(UserPin()), 0);
        }
        ASSERT_EQ(Probe(), 0);
        ExpectWholeListing("first rebuild");
        const int searches = Faults().Count(Call::FindObjectsInit);
        const int sessions = Faults().Count(Call::OpenSession);
        const int logins = Faults().Count(Call::Login);
        ExpectWholeListing("right after it");
        ExpectWholeListing("and right after that");
        EXPECT_EQ(Faults().Count(Call::FindObjectsInit) - searches, 0) << held;
        EXPECT_EQ(Faults().Count(Call::OpenSession) - sessions, 0) << held;
        EXPECT_EQ(Faults().Count(Call::Login) - logins, 0) << held;
        ASSERT_EQ(Probe(), 0);
        ExpectWholeListing("after a probe");
        EXPECT_GT(Faults().Count(Call::FindObjectsInit) - searches, 0) << held;
    }
}

// A rebuild whose private keys were refused is not whole: the next one lists again.
TEST_F(ListingPassTest, RebuildAfterARefusedPrivateKeyPassReadsTheTokenAgain) {
    EXPECT_EQ(Certificates(), (Names{"Bob"}));
    EXPECT_EQ(PublicKeys(), (Names{"Alice", "Bob"}));
    int end = 0;
    EXPECT_TRUE(PrivateKeys("wrong-pin", &end).empty());
    GenerateKeyPair("Carol", "03");
    EXPECT_EQ(Certificates(), (Names{"Bob"}));
    EXPECT_EQ(PublicKeys(), (Names{"Alice", "Bob", "Carol"}));
}

enum class Between { SecondProbe, View, Login };

struct Interruption {
    const char* what;
    Between call;
};

class ListingPassInterrupted : public ListingPassTest, public ::testing::WithParamInterface<Interruption> {
protected:
    void CallBetween(Between call) {
        std::string pin = UserPin();
        switch (call) {
            case Between::SecondProbe:
                EXPECT_EQ(Probe(), 0);
                break;
            case Between::View:
                (void)Library().TokViewCertificate("Bob");
                break;
            case Between::Login:
                EXPECT_EQ(Login(pin), 0);
                break;
        }
    }
};

// Another program writes between the listing and the next pass: whatever call comes in
// between, the next pass reads the token again and shows the change.
TEST_P(ListingPassInterrupted, NextPassReadsTheTokenAgain) {
    ASSERT_EQ(Probe(), 0);
    WriteCertificate("Carol");
    GenerateKeyPair("Carol", "03");
    CallBetween(GetParam().call);
    EXPECT_EQ(Certificates(), (Names{"Bob", "Carol"}));
    EXPECT_EQ(PublicKeys(), (Names{"Alice", "Bob", "Carol"}));
    EXPECT_EQ(PrivateKeys(UserPin()), (Names{"Alice", "Bob", "Carol"}));
}

INSTANTIATE_TEST_SUITE_P(Calls, ListingPassInterrupted,
                         ::testing::Values(Interruption{"second_probe", Between::SecondProbe},
                                           Interruption{"view", Between::View}, Interruption{"login", Between::Login}),
                         [](const ::testing::TestParamInfo<Interruption>& tested) {
                             return std::string(tested.param.what);
                         });

// The public keys kept from the certificate pass serve only the pass that follows it at
// once: a public-key pass run again later lists the token again.
TEST_F(ListingPassTest, PublicKeysListedAgainWhenThePassIsRepeated) {
    EXPECT_EQ(Certificates(), (Names{"Bob"}));
    EXPECT_EQ(PublicKeys(), (Names{"Alice", "Bob"}));
    GenerateKeyPair("Carol", "03");
    EXPECT_EQ(PublicKeys(), (Names{"Alice", "Bob", "Carol"}));
}

TEST_F(ListingPassTest, KeptSessionRefusesAWrongPinAndTheNextRebuildStillLists) {
    EXPECT_EQ(Certificates(), (Names{"Bob"}));
    EXPECT_EQ(PublicKeys(), (Names{"Alice", "Bob"}));
    int end = 0;
    EXPECT_TRUE(PrivateKeys("wrong-pin", &end).empty());
    EXPECT_EQ(end, TOK_ERR_PIN_REFUSED);
    EXPECT_EQ(Certificates(), (Names{"Bob"}));
    EXPECT_EQ(PublicKeys(), (Names{"Alice", "Bob"}));
    EXPECT_TRUE(PrivateKeys("12", &end).empty());  // a length the token refuses
    EXPECT_EQ(end, TOK_ERR_PIN_REFUSED);
    ExpectWholeListing("after the refusals");
}

// The probe lists the token to find its own label; an object the module refuses to
// read (a refusal, not the token failing) does not make the token absent.
TEST_F(ListingPassTest, ObjectTheModuleRefusesToReadLeavesTheProbeToTheLabelObject) {
    ASSERT_EQ(SetLabel("Meu token", UserPin()), 0);
    UnloadLibrary();
    FaultyLibrary();
    Faults().Fail(Call::GetAttributeValue, CKR_ACTION_PROHIBITED);
    std::string label;
    signed char slot = 1;
    ASSERT_EQ(GetInfo(label, slot), 0);
    EXPECT_EQ(label.substr(0, 10), "Meu token ");
    ExpectWholeListing("after the probe that could not list");
}

// Formatting needs every session of the client closed: the one a rebuild kept goes with
// the call.
TEST_F(ListingPassTest, FormatAfterARebuildWithoutPinSucceeds) {
    ASSERT_EQ(Probe(), 0);
    EXPECT_EQ(Certificates(), (Names{"Bob"}));
    EXPECT_EQ(PublicKeys(), (Names{"Alice", "Bob"}));
    ASSERT_EQ(Initialize(UserPin()), 0);
    EXPECT_TRUE(Certificates().empty());
}

}  // namespace
