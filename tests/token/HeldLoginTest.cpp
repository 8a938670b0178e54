// SPDX-License-Identifier: Apache-2.0
// The login the library holds for the client: on a token that wants a login for any
// write, a certificate import works from a login (or PIN change, or format) until the
// client forgets its PIN, the token goes, or another login is tried; without it the
// token's refusal is reported and nothing is written.
#include <gtest/gtest.h>

#include "tests/support/TestPki.h"
#include "tests/token/TokenFixture.h"

namespace {

class HeldLogin : public TokenTest {
protected:
    void SetUp() override {
        FaultyLibrary();
        Faults().RequireLoginToWrite();
    }
    int ImportNext() {
        testpki::CertificateOptions options;
        options.serialHex = std::to_string(40 + ++m_imported);
        options.commonName = "Importado " + options.serialHex;
        const std::string path =
            testpki::WriteFile(m_token.Dir(), options.serialHex + ".cer", testpki::MakeCertificate(options).der);
        return Library().TokImportCertificate(path.c_str());
    }
    int Logout() { return Library().TokCommand(TOKCMD_LOGOUT, nullptr, 0, nullptr, 0, 0, 0); }
    int CertificatesOnToken() { return CountListed(m_tool.ListObjects(), "Certificate"); }
    int m_imported = 0;
};

TEST_F(HeldLogin, ImportNeedsTheLoginAndEndsWithTheLogout) {
    EXPECT_EQ(ImportNext(), TOK_ERR_WRITE_REFUSED);
    EXPECT_EQ(CertificatesOnToken(), 0);
    ASSERT_EQ(Login(UserPin()), 0);
    EXPECT_EQ(ImportNext(), 0);
    EXPECT_EQ(PrivateKeys(UserPin()).size(), 0u) << "a listing in between keeps the login";
    EXPECT_EQ(ImportNext(), 0);
    EXPECT_EQ(Logout(), 0);
    EXPECT_EQ(ImportNext(), TOK_ERR_WRITE_REFUSED);
    EXPECT_EQ(Logout(), 0) << "nothing held: nothing to do";
    EXPECT_EQ(CertificatesOnToken(), 2);
}

TEST_F(HeldLogin, AWrongPinIsCheckedByTheTokenAndEndsTheLogin) {
    ASSERT_EQ(Login(UserPin()), 0);
    EXPECT_EQ(Login("outro-pin"), TOK_ERR_PIN_COUNT_LOW);
    EXPECT_EQ(ImportNext(), TOK_ERR_WRITE_REFUSED);
    int end = 0;
    EXPECT_TRUE(PrivateKeys("outro-pin", &end).empty());
    EXPECT_EQ(end, TOK_ERR_PIN_REFUSED) << "the PIN a listing carries is checked again";
}

TEST_F(HeldLogin, ATokenThatGoesTakesTheLoginWithIt) {
    ASSERT_EQ(Login(UserPin()), 0);
    Faults().PullToken();
    std::string label;
    signed char slot = 0;
    EXPECT_EQ(GetInfo(label, slot), TOK_ERR_NO_TOKEN);
    Faults().Heal();
    ASSERT_EQ(GetInfo(label, slot), 0);
    EXPECT_EQ(ImportNext(), TOK_ERR_WRITE_REFUSED);
}

TEST_F(HeldLogin, ASessionThatStoppedWorkingIsNotUsed) {
    ASSERT_EQ(Login(UserPin()), 0);
    // The token was pulled and put back between two probes: its sessions are gone.
    CK_FUNCTION_LIST_PTR real = Faults().Real();
    CK_SLOT_ID slots[4];
    CK_ULONG count = 4;
    ASSERT_EQ(real->C_GetSlotList(CK_TRUE, slots, &count), CKR_OK);
    for (CK_ULONG i = 0; i < count; ++i) ASSERT_EQ(real->C_CloseAllSessions(slots[i]), CKR_OK);
    EXPECT_EQ(ImportNext(), TOK_ERR_WRITE_REFUSED);
    EXPECT_EQ(CertificatesOnToken(), 0);
}

TEST_F(HeldLogin, APinChangeAndAFormatLeaveTheTokenLoggedInWithTheNewPin) {
    ASSERT_EQ(ChangePin(UserPin(), "novo-pin-5678"), 0);
    EXPECT_EQ(ImportNext(), 0);
    ASSERT_EQ(Initialize("MARIGOLD"), 0);
    EXPECT_EQ(ImportNext(), 0);
    EXPECT_EQ(CertificatesOnToken(), 1) << "the format wiped the first";
}

}  // namespace
