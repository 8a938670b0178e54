// SPDX-License-Identifier: Apache-2.0
// The three enumerators: one snapshot per pass, names one per call, the end, a new pass;
// names as the client sees them; the PIN of the private keys.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "tests/token/TokenFixture.h"

namespace {

using Names = std::vector<std::string>;

class Enumerators : public TokenTest {};

// The certificates come back as Alice then Bob although Bob was written first. Once a call has
// ended the pass with TOK_ERR_END, the next call starts a new pass and hands out the whole list
// again.
TEST_F(Enumerators, CertificatePassEndsAndTheNextCallStartsAgain) {
    WriteCertificate("Bob");
    WriteCertificate("Alice");
    int end = 0;
    EXPECT_EQ(Certificates(&end), (Names{"Alice", "Bob"}));
    EXPECT_EQ(end, TOK_ERR_END);
    EXPECT_EQ(Certificates(&end), (Names{"Alice", "Bob"}));
}

// The buffer is prefilled with 1s, so the comparison of 7 bytes can only pass if the call itself
// wrote the name, the CR and the terminating zero.
TEST_F(Enumerators, CertificateBufferHoldsNameCarriageReturnAndTerminator) {
    WriteCertificate("Alice");
    std::array<char, TOK_NAME_BUFFER> buffer;
    buffer.fill(1);
    buffer[50] = '\0';
    ASSERT_EQ(Library().TokNextCertificate(buffer.data()), 0);
    EXPECT_EQ(std::memcmp(buffer.data(), "Alice\r\0", 7), 0);
}

// On an empty token each enumerator's very first call already ends its pass. The private one ends
// it even with the right PIN.
TEST_F(Enumerators, EmptyTokenEndsAtOnce) {
    int end = 0;
    EXPECT_TRUE(Certificates(&end).empty());
    EXPECT_EQ(end, TOK_ERR_END);
    EXPECT_TRUE(PublicKeys(&end).empty());
    EXPECT_EQ(end, TOK_ERR_END);
    EXPECT_TRUE(PrivateKeys(UserPin(), &end).empty());
    EXPECT_EQ(end, TOK_ERR_END);
}

// Counting starts once the fault module sits in front of the library, so the counts below cover
// this pass alone.
TEST_F(Enumerators, APassHandsOutItsSnapshotAndTheNextPassSeesChanges) {
    WriteCertificate("Alice");
    WriteCertificate("Bob");
    FaultyLibrary();
    std::array<char, TOK_NAME_BUFFER> buffer{};
    ASSERT_EQ(Library().TokNextCertificate(buffer.data()), 0);
    EXPECT_STREQ(buffer.data(), "Alice\r");
    // Carol is not handed out in this pass, because the pass works from what it found at its first
    // call.
    WriteCertificate("Carol");  // written by another process in the middle of the pass
    ASSERT_EQ(Library().TokNextCertificate(buffer.data()), 0);
    EXPECT_STREQ(buffer.data(), "Bob\r");
    EXPECT_EQ(Library().TokNextCertificate(buffer.data()), TOK_ERR_END);
    // One search and one read (class and label together) per object for the whole pass.
    EXPECT_EQ(Faults().Count(Call::FindObjectsInit), 1);
    // There are two reads, for Alice and Bob only. Carol is never read, and the call that ends the
    // pass makes no new search.
    EXPECT_EQ(Faults().Count(Call::GetAttributeValue), 2);
    // A new pass searches again and so finds Carol.
    EXPECT_EQ(Certificates(), (Names{"Alice", "Bob", "Carol"}));
}

TEST_F(Enumerators, KeysAreListedByLabelPrivateOnesUnderThePin) {
    GenerateKeyPair("Alice", "01");
    GenerateKeyPair("Bob", "02");
    int end = 0;
    EXPECT_EQ(PublicKeys(&end), (Names{"Alice", "Bob"}));
    EXPECT_EQ(end, TOK_ERR_END);
    EXPECT_EQ(PrivateKeys(UserPin(), &end), (Names{"Alice", "Bob"}));
    EXPECT_EQ(end, TOK_ERR_END);
    EXPECT_TRUE(Certificates().empty());
}

// A wrong PIN, an empty one and one of only 2 characters are each refused the same way. The
// correct PIN afterwards still lists Alice, so a refusal leaves no pass half open.
TEST_F(Enumerators, RefusedPinEndsThePrivatePassWithPinRefusedAndTheNextCallStartsAfresh) {
    GenerateKeyPair("Alice", "01");
    for (const std::string pin : {"wrong-pin", "", "12"}) {
        int end = 0;
        EXPECT_TRUE(PrivateKeys(pin, &end).empty());
        EXPECT_EQ(end, TOK_ERR_PIN_REFUSED) << "PIN of length " << pin.size();
    }
    EXPECT_EQ(PrivateKeys(UserPin()), (Names{"Alice"}));
}

// This is one row of the table: the instance name, the call to fail, the code the module answers
// with, and the end code the pass must report.
struct EnumeratorFault {
    const char* what;
    Call call;
    CK_RV rv;
    int expected;
};

class EnumeratorFaults : public TokenTest, public ::testing::WithParamInterface<EnumeratorFault> {};

TEST_P(EnumeratorFaults, EndThePrivatePassWithTheirResult) {
    GenerateKeyPair("Alice", "01");
    FaultyLibrary();
    // With the default nth and sticky, only the next call of that kind fails and the fault then
    // disarms. This is why the second pass below succeeds.
    Faults().Fail(GetParam().call, GetParam().rv);
    int end = 0;
    EXPECT_TRUE(PrivateKeys(UserPin(), &end).empty());
    EXPECT_EQ(end, GetParam().expected);
    EXPECT_EQ(PrivateKeys(UserPin()), (Names{"Alice"}));
}

// Login refusals of any kind end the pass as a refused PIN. A device error while reading, a
// removed device at session opening, or an absent token all end it as TOK_ERR_SESSION.
INSTANTIATE_TEST_SUITE_P(
    Faults, EnumeratorFaults,
    ::testing::Values(EnumeratorFault{"locked", Call::Login, CKR_PIN_LOCKED, TOK_ERR_PIN_REFUSED},
                      EnumeratorFault{"expired", Call::Login, CKR_PIN_EXPIRED, TOK_ERR_PIN_REFUSED},
                      EnumeratorFault{"not_initialised", Call::Login, CKR_USER_PIN_NOT_INITIALIZED,
                                      TOK_ERR_PIN_REFUSED},
                      EnumeratorFault{"device_error", Call::GetAttributeValue, CKR_DEVICE_ERROR, TOK_ERR_SESSION},
                      EnumeratorFault{"removed", Call::OpenSession, CKR_DEVICE_REMOVED, TOK_ERR_SESSION},
                      EnumeratorFault{"no_token", Call::GetTokenInfo, CKR_TOKEN_NOT_PRESENT, TOK_ERR_SESSION}),
    [](const ::testing::TestParamInfo<EnumeratorFault>& tested) { return std::string(tested.param.what); });

TEST_F(Enumerators, LongLabelsAreCutToFitTheBuffer) {
    const std::string longLabel(70, 'L');
    WriteCertificate(longLabel);
    GenerateKeyPair(longLabel, "01");
    // 50 characters, so that the certificate's name, its CR and the terminator fill 52
    // bytes, and a key of the same label still matches its certificate.
    EXPECT_EQ(Certificates(), (Names{std::string(50, 'L')}));
    EXPECT_EQ(PublicKeys(), (Names{std::string(50, 'L')}));
    EXPECT_EQ(PrivateKeys(UserPin()), (Names{std::string(50, 'L')}));
}

TEST_F(Enumerators, LabelsOutsideWindows1252AreEscaped) {
    WriteCertificate("\xCE\xA9mega Jos\xC3\xA9");
    EXPECT_EQ(Certificates(), (Names{"\\u{3A9}mega Jos\xE9"}));
}

// The label object that SetLabel writes is neither a certificate nor a key to the client, so none
// of the three passes lists it.
TEST_F(Enumerators, OwnLabelObjectIsNotListed) {
    ASSERT_EQ(SetLabel("Meu token", UserPin()), 0);
    WriteCertificate("Alice");
    EXPECT_EQ(Certificates(), (Names{"Alice"}));
    EXPECT_TRUE(PublicKeys().empty());
    EXPECT_TRUE(PrivateKeys(UserPin()).empty());
}

// Each enumerator answers a null argument with TOK_ERR_BAD_ARGUMENT. For the private keys the
// output buffer is real and the null is the first argument.
TEST_F(Enumerators, MissingBufferIsRefused) {
    EXPECT_EQ(Library().TokNextCertificate(nullptr), TOK_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Library().TokNextPublicKey("xyz", nullptr), TOK_ERR_BAD_ARGUMENT);
    char out[TOK_NAME_BUFFER];
    EXPECT_EQ(Library().TokNextPrivateKey(nullptr, out), TOK_ERR_BAD_ARGUMENT);
}

}  // namespace
