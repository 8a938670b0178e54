// SPDX-License-Identifier: Apache-2.0
// TOKCMD_LOGIN and TOKCMD_CHANGE_PIN against the token, with pkcs11-tool as witness of
// which PIN the token takes afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "tests/support/TestPki.h"
#include "tests/token/TokenFixture.h"

namespace {

class Pins : public TokenTest {};

struct LoginCase {
    const char* what;
    std::string pin;  // "=" stands for the user PIN
    int expected;
};

class LoginCases : public TokenTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginCases, AnswerTheToken) {
    const std::string pin = GetParam().pin == "=" ? UserPin() : GetParam().pin;
    EXPECT_EQ(Login(pin), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Login, LoginCases,
    // SoftHSM2 counts a wrong PIN: CKF_USER_PIN_COUNT_LOW after the first.
    ::testing::Values(LoginCase{"right", "=", 0}, LoginCase{"wrong", "wrong-pin", TOK_ERR_PIN_COUNT_LOW},
                      LoginCase{"case_differs", "USER-1234", TOK_ERR_PIN_COUNT_LOW},
                      LoginCase{"empty", "", TOK_ERR_PIN_LEN}, LoginCase{"too_short", "123", TOK_ERR_PIN_LEN},
                      LoginCase{"too_long", std::string(256, 'x'), TOK_ERR_PIN_LEN}),
    [](const ::testing::TestParamInfo<LoginCase>& tested) { return std::string(tested.param.what); });

TEST_F(Pins, FormattingRightAfterALoginLetsTheHeldLoginGoFirst) {
    ASSERT_EQ(Login(UserPin()), 0);
    // C_InitToken refuses while a session is open: the login's session is closed first.
    EXPECT_EQ(Initialize("novo-pin"), 0);
}

TEST_F(Pins, LockedPinAndTokenGoneAreToldApart) {
    FaultyLibrary();
    Faults().Fail(Call::Login, CKR_PIN_LOCKED);
    EXPECT_EQ(Login(UserPin()), TOK_ERR_PIN_BLOCKED);
    Faults().PullToken();
    EXPECT_EQ(Login(UserPin()), TOK_ERR_NO_TOKEN);
    Faults().Heal();
    EXPECT_EQ(Login(UserPin()), 0);
}

TEST_F(Pins, ChangedPinIsTheOnlyOneTheTokenTakes) {
    ASSERT_EQ(ChangePin(UserPin(), "novo-pin-5678"), 0);
    EXPECT_TRUE(m_tool.LoginWorks("novo-pin-5678"));
    EXPECT_FALSE(m_tool.LoginWorks(UserPin()));
    EXPECT_EQ(Login(UserPin()), TOK_ERR_PIN_COUNT_LOW);
    EXPECT_EQ(Login("novo-pin-5678"), 0);
}

struct ChangeFailure {
    const char* what;
    std::string current;  // "=" stands for the user PIN
    std::string next;
    int expected;
};

class ChangeFailures : public TokenTest, public ::testing::WithParamInterface<ChangeFailure> {};

TEST_P(ChangeFailures, LeaveThePinAsItWas) {
    const std::string current = GetParam().current == "=" ? UserPin() : GetParam().current;
    EXPECT_EQ(ChangePin(current, GetParam().next), GetParam().expected);
    UnloadLibrary();
    EXPECT_TRUE(m_tool.LoginWorks(UserPin()));
    if (!GetParam().next.empty()) {
        EXPECT_FALSE(m_tool.LoginWorks(GetParam().next));
    }
}

INSTANTIATE_TEST_SUITE_P(
    ChangePin, ChangeFailures,
    ::testing::Values(ChangeFailure{"wrong_current", "wrong-pin", "novo-pin-5678", TOK_ERR_PIN_COUNT_LOW},
                      ChangeFailure{"new_too_short", "=", "123", TOK_ERR_PIN_LEN},
                      ChangeFailure{"new_empty", "=", "", TOK_ERR_PIN_LEN},
                      ChangeFailure{"new_too_long", "=", std::string(256, 'n'), TOK_ERR_PIN_LEN}),
    [](const ::testing::TestParamInfo<ChangeFailure>& tested) { return std::string(tested.param.what); });

TEST_F(Pins, ChangeFailuresHaveDistinctResults) {
    FaultyLibrary();
    std::set<int> results;
    results.insert(ChangePin("wrong-pin", "novo-pin-5678"));
    Faults().Fail(Call::SetPin, CKR_PIN_LOCKED);
    results.insert(ChangePin(UserPin(), "novo-pin-5678"));
    results.insert(ChangePin(UserPin(), "123"));
    Faults().PullToken();
    results.insert(ChangePin(UserPin(), "novo-pin-5678"));
    Faults().Heal();
    EXPECT_EQ(results, (std::set<int>{TOK_ERR_PIN_COUNT_LOW, TOK_ERR_PIN_BLOCKED, TOK_ERR_PIN_LEN, TOK_ERR_NO_TOKEN}));
    UnloadLibrary();
    EXPECT_TRUE(m_tool.LoginWorks(UserPin()));
}

TEST_F(Pins, NegativeLengthsAreRefused) {
    char pin[] = "user-1234";
    EXPECT_EQ(Library().TokCommand(TOKCMD_LOGIN, pin, -1, nullptr, 0, 0, 0), TOK_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Library().TokCommand(TOKCMD_LOGIN, nullptr, 4, nullptr, 0, 0, 0), TOK_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Library().TokCommand(TOKCMD_CHANGE_PIN, pin, 9, nullptr, 5, 0, 0), TOK_ERR_BAD_ARGUMENT);
}

// A token that takes a PIN of any length still never sees an empty one, whatever command
// carries it: each is refused as a wrong PIN is, and a token that counts its refusals
// spends no try on it.
TEST_F(Pins, AnEmptyPinNeverReachesTheToken) {
    FaultyLibrary();
    // SoftHSM2 itself would refuse it as too short before counting anything.
    Faults().ReportPinLengths(0, CK_EFFECTIVELY_INFINITE);
    WriteCertificate("Ana", "11");
    const testpki::TestCertificate bia = testpki::MakeCertificate({});
    const std::string pfx = testpki::WriteFile(m_token.Dir(), "bia.pfx", testpki::MakePkcs12(bia, "senha"));
    struct Step {
        const char* what;
        std::function<int()> run;
    };
    const Step steps[] = {
        {"login", [&] { return Login(""); }},
        {"change", [&] { return ChangePin("", "novo-pin-5678"); }},
        {"label", [&] { return SetLabel("Novo", ""); }},
        {"delete", [&] { return Delete("Ana", ""); }},
        {"import", [&] { return ImportPkcs12(pfx, "", "senha", "Bia"); }},
        {"private_keys",
         [&] {
             int end = 0;
             (void)PrivateKeys("", &end);
             return end;
         }},
    };
    for (const Step& step : steps) {
        const int logins = Faults().Count(Call::Login);
        const int changes = Faults().Count(Call::SetPin);
        EXPECT_EQ(step.run(), TOK_ERR_PIN_REFUSED) << step.what;
        EXPECT_EQ(Faults().Count(Call::Login), logins) << step.what;
        EXPECT_EQ(Faults().Count(Call::SetPin), changes) << step.what;
    }
    EXPECT_EQ(Login(UserPin()), 0);
    EXPECT_EQ(CountListed(Listed(), "Certificate"), 1) << "nothing was written or deleted";
}

// What the token says of its counter after a refused PIN tells the results apart.
struct CounterCase {
    const char* what;
    CK_FLAGS reported;
    int expected;
};

class PinCounters : public TokenTest, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(PinCounters, NameTheStateAfterARefusedPin) {
    FaultyLibrary();
    // SoftHSM2 itself sets only COUNT_LOW; the flags under test replace its own.
    Faults().ReportFlags(GetParam().reported, (CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED) &
                                                  ~GetParam().reported);
    EXPECT_EQ(Login("wrong-pin"), GetParam().expected);
    EXPECT_EQ(ChangePin("wrong-pin", "novo-pin-5678"), GetParam().expected);
    EXPECT_EQ(Login(UserPin()), 0) << "a right PIN is not told anything";
}

INSTANTIATE_TEST_SUITE_P(
    Flags, PinCounters,
    ::testing::Values(CounterCase{"none", 0, TOK_ERR_PIN_REFUSED},
                      CounterCase{"count_low", CKF_USER_PIN_COUNT_LOW, TOK_ERR_PIN_COUNT_LOW},
                      CounterCase{"final_try", CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY, TOK_ERR_PIN_FINAL_TRY},
                      CounterCase{"locked", CKF_USER_PIN_LOCKED, TOK_ERR_PIN_BLOCKED}),
    [](const ::testing::TestParamInfo<CounterCase>& tested) { return std::string(tested.param.what); });

}  // namespace

// The client types Windows-1252; the token is sent UTF-8, as other programs send it.
const char kTypedPin[] = "senha-\xE7\xE3o";         // "senha-ção" in Windows-1252
const char kUtf8Pin[] = "senha-\xC3\xA7\xC3\xA3o";  // the same in UTF-8
const char kTypedSoPin[] = "s\xF3-1234";            // "só-1234"
const char kUtf8SoPin[] = "s\xC3\xB3-1234";
const char kTypedNewPin[] = "n\xF3vo-pin";  // "nóvo-pin"
const char kUtf8NewPin[] = "n\xC3\xB3vo-pin";

class Utf8PinToken : public TokenTest {
protected:
    Utf8PinToken() : TokenTest(SoftHsmToken::Options{.soPin = kUtf8SoPin, .userPin = kUtf8Pin}) {}
};

TEST_F(Utf8PinToken, EveryPinACommandCarriesReachesTheTokenAsUtf8) {
    EXPECT_EQ(Login(kTypedPin), 0);
    EXPECT_EQ(ChangePin(kTypedPin, kTypedNewPin), 0);
    EXPECT_TRUE(m_tool.LoginWorks(kUtf8NewPin));
    EXPECT_FALSE(m_tool.LoginWorks(kTypedNewPin));
    // Formatting: the SO PIN of the settings and the new user PIN.
    EXPECT_EQ(InitializeWithSoPin(kTypedSoPin, kTypedPin), 0);
    EXPECT_TRUE(m_tool.LoginWorks(kUtf8Pin));
}

// A module's token counts failed tries: the bytes an earlier version sent are never
// tried behind the person's back there (only the embedded token is tried so).
TEST_F(Pins, AConfiguredModulesTokenIsNotSentTheEarlierBytes) {
    ASSERT_EQ(m_tool.Run({"--login", "--pin", UserPin(), "--change-pin", "--new-pin", kTypedPin}).exitCode, 0);
    EXPECT_EQ(Login(kTypedPin), TOK_ERR_PIN_COUNT_LOW);
    EXPECT_TRUE(m_tool.LoginWorks(kTypedPin));
}
