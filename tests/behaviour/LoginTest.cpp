// SPDX-License-Identifier: Apache-2.0
// Logging in through "&Configurar", the forced change of a factory PIN, and changing the
// PIN: what the person sees in the dialog and the main window, and what the token is asked.
#include <algorithm>
#include <functional>

#include "commands/Commands.h"
#include "tests/support/ClientFixture.h"

namespace {

const char kLoginFailed[] = "Erro, n\343o foi poss\355vel fazer o login.";
const char kNoticePrefix[] = "A senha (";
const char kNoticeSuffix[] =
    ") \351 uma senha padr\343o e deve ser alterada por raz\365es de seguran\347a, por favor adicione seu novo "
    "PIN/senha, confirme e pressione o bot\343o (OK).";
const char kSameAsBefore[] = "Erro, o novo PIN/senha n\343o pode ser igual o PIN/senha anterior.";
const char kNotFactory[] = "Erro, o novo PIN/senha n\343o pode ser (MARIGOLD).";
const char kNotAltFactory[] = "Erro, o novo PIN/senha n\343o pode ser (Lanterns#4).";
const char kVerify[] = "Erro, verifique o novo PIN/senha.";
const char kWarningRosebud[] =
    "Aten\347\343o: Este dispositivo possui um controle de tentativas para acesso com PIN/Senha, se este "
    "n\372mero for ultrapassado o seu token ser\341 bloqueado e os dados nele armazenados ser\343o "
    "destru\355dos. A senha do usu\341rio no padr\343o do fabricante \351 : ROSEBUD";
const char kAttention[] = "Aten\347\343o";
const char kPrivateKeyLine[] = "  Ana - Chave Privada";

// Every expected line appears, in this order (other lines may come between).
bool InOrder(const Lines& events, const Lines& expected) {
    // Subsequence check: each search starts just after the previous match, so a line listed twice
    // needs two occurrences. An empty expected list is always true.
    auto at = events.begin();
    for (const std::string& line : expected) {
        at = std::find(at, events.end(), line);
        if (at == events.end()) return false;
        ++at;
    }
    return true;
}

// Checks all PIN_SIZE bytes of the cached PIN, so stale characters left after a terminating NUL
// are caught too.
bool PinWiped() {
    const char* pin = Session().pin;
    return std::all_of(pin, pin + PIN_SIZE, [](char c) { return c == '\0'; });
}

class LoginTest : public ClientTest {
protected:
    // The token accepts "1234" and holds one certificate, one public key and one private key, all
    // named "Ana". Start leaves the client logged out.
    void SetUp() override {
        ClientTest::SetUp();
        lib.token.userPin = "1234";
        lib.token.certificates = {"Ana"};
        lib.token.publicKeys = {"Ana"};
        lib.token.privateKeys = {"Ana"};
        Start();
    }
    // Opens the login dialog through "&Configurar"; `script` acts in it.
    void Open(std::function<void(HWND)> script) {
        // The dialog is modal and runs inside the click, so the handler must be registered before
        // the click.
        ui.OnDialog(IDD_LOGIN, std::move(script));
        ui.Click(main, IDC_CONFIGURE);
    }
    // Logged in with "1234", and the tick after it has enabled "&Configurar" again.
    void LoggedInAndIdle() {
        LogIn("1234");
        ASSERT_STREQ(S().pin, "1234");
        ui.AdvanceTime(1000);
        ASSERT_TRUE(Enabled(IDC_CONFIGURE));
        lib.ClearCalls();
        NewBoxes();
        ui.ClearEvents();
    }
    // Types all three fields but does not tick the change box; callers click IDC_CHANGE_PIN first
    // when they need change mode.
    void TypeChange(HWND dialog, const std::string& current, const std::string& fresh, const std::string& confirm) {
        ui.Type(dialog, IDC_PIN, current);
        ui.Type(dialog, IDC_NEW_PIN, fresh);
        ui.Type(dialog, IDC_CONFIRM_PIN, confirm);
    }
};

TEST_F(LoginTest, OpensForAUserLoginWithTenCharacterFieldsAndTheConfiguredFactoryPinInTheWarning) {
    // Set before opening so the warning text picks it up: the expected warning ends with this
    // configured value.
    S().settings.factoryPin = "ROSEBUD";
    lib.ClearCalls();
    ui.ClearEvents();
    Open([&](HWND d) {
        EXPECT_TRUE(ui.Checked(d, IDC_USER));
        EXPECT_FALSE(ui.Enabled(d, IDC_SO)) << "Administrador(SO) cannot be chosen";
        EXPECT_FALSE(ui.Checked(d, IDC_CHANGE_PIN));
        for (int id : {IDC_NEW_PIN, IDC_CONFIRM_PIN}) {
            EXPECT_FALSE(ui.Enabled(d, id)) << id;
            EXPECT_EQ(ui.Text(d, id), "") << id;
        }
        // All three PIN fields are limited to 10 characters. The next lines show that typing 12
        // characters leaves the first 10.
        for (int id : {IDC_PIN, IDC_NEW_PIN, IDC_CONFIRM_PIN}) EXPECT_EQ(ui.TextLimit(d, id), 10) << id;
        EXPECT_EQ(ui.Text(d, IDC_LOGIN_WARNING), kWarningRosebud);
        EXPECT_EQ(S().changePinMode, 0);

        ui.Type(d, IDC_PIN, "123456789012");
        EXPECT_EQ(ui.Text(d, IDC_PIN), "1234567890");
        // Clicking the Usuario radio button, even when it is already checked, empties the PIN
        // field.
        ui.Click(d, IDC_USER);
        EXPECT_EQ(ui.Text(d, IDC_PIN), "") << "a click on Usuario empties the PIN field";
        ui.PressEscape(d);
    });
    EXPECT_TRUE(lib.Calls().empty()) << "opening and cancelling asks the token nothing";
    EXPECT_EQ(Timer(), std::nullopt) << "cancel right after opening leaves the probe timer stopped";
    // The probe timer is killed before the dialog opens, and the dialog ends with 0 on Escape.
    EXPECT_TRUE(InOrder(ui.Events(), {"timer 1 kill", "dialog 140 open", "sleep 10", "dialog 140 end 0"}));
}

TEST_F(LoginTest, AnOrdinaryPinIsCachedOpensTheLoginOnlyCommandsAndListsPrivateKeys) {
    lib.ClearCalls();
    ui.ClearEvents();
    LogIn("1234");

    EXPECT_STREQ(S().pin, "1234");
    std::vector<FakeCall> logins = lib.CallsOf("TokCommand", TOKCMD_LOGIN);
    ASSERT_EQ(logins.size(), 1u);
    // The login receives the PIN and an empty second argument, with lengths 4 and 0.
    EXPECT_EQ(logins[0].args, (Lines{"1234", ""}));
    EXPECT_EQ(logins[0].lengths, (std::vector<int>{4, 0}));
    // RefreshTwice with the flag set: its first probe rebuilds, then the rebuilds follow.
    EXPECT_EQ(CallTrace(), (Lines{"login", "probe", "rebuild", "rebuild", "probe", "rebuild"}));
    EXPECT_TRUE(Contains(TreeLines(), kPrivateKeyLine));
    EXPECT_EQ(Status(), "Keldar autenticado...");
    // A login enables the four login-only buttons and disables "&Configurar" until the next tick.
    for (int id : {IDC_IMPORT_CER, IDC_DELETE, IDC_IMPORT_PKCS12, IDC_MODIFY_LABEL}) EXPECT_TRUE(Enabled(id)) << id;
    EXPECT_FALSE(Enabled(IDC_CONFIGURE));
    // A plain login leaves refreshPending at 1, while a PIN change leaves it at 0.
    EXPECT_EQ(S().refreshPending, 1);
    EXPECT_EQ(Timer(), 1000u);
    EXPECT_TRUE(
        InOrder(ui.Events(), {"sleep 100", "sleep 100", "status: Keldar autenticado...", "enable 1062", "enable 1065",
                              "enable 1063", "enable 1067", "disable 1068", "timer 1 set 1000", "dialog 140 end 0"}));

    // One tick later "&Configurar" is enabled again and the private key is still listed.
    ui.AdvanceTime(1000);
    EXPECT_TRUE(Enabled(IDC_CONFIGURE)) << "about a second later the dialog can be opened again";
    EXPECT_TRUE(Contains(TreeLines(), kPrivateKeyLine));
}

// A failed login made while already logged in clears the cached PIN and lets go of the library's
// login. The dialog stays open with the typed PIN.
TEST_F(LoginTest, AWrongPinKeepsTheDialogOpenAndLeavesTheUserLoggedOutEvenIfLoggedInBefore) {
    LoggedInAndIdle();
    Open([&](HWND d) {
        ui.Type(d, IDC_PIN, "9999");
        ui.Click(d, IDC_LOGIN_OK);
        EXPECT_EQ(Simplified(NewBoxes()), (std::vector<Box>{{kLoginFailed, "Erro", MB_OK | MB_ICONERROR}}));
        EXPECT_EQ(ui.FindDialog(IDD_LOGIN), d) << "a failure never closes the dialog";
        EXPECT_EQ(ui.Text(d, IDC_PIN), "9999");
        EXPECT_STREQ(S().pin, "");
        EXPECT_EQ(CallTrace(), (Lines{"logout", "login", "probe", "rebuild", "probe", "rebuild"}))
            << "forgetting the PIN first lets the library's login go";
        EXPECT_FALSE(lib.token.heldLogin);
        EXPECT_FALSE(Contains(TreeLines(), kPrivateKeyLine));
        EXPECT_EQ(Timer(), 2000u) << "the probes of the refresh armed the timer again";
        ui.PressEscape(d);
    });
    EXPECT_STREQ(S().pin, "");
    // The failure does not disable the main window's login-only buttons, even though the PIN is no
    // longer cached.
    EXPECT_TRUE(Enabled(IDC_DELETE)) << "the login-only buttons keep their state";
}

// factoryPin and altFactoryPin go into the settings. typed is both the token's PIN and what the
// person enters.
struct DefaultPinCase {
    const char* name;
    std::string factoryPin;
    std::string altFactoryPin;
    std::string typed;
};

class DefaultPinTable : public LoginTest, public ::testing::WithParamInterface<DefaultPinCase> {};

// A PIN equal to either configured default is accepted by the token, but it is not cached and no
// refresh runs. The dialog switches into change mode, keeping the typed PIN as the current one.
TEST_P(DefaultPinTable, IsAcceptedByTheTokenButNotCachedAndTheDialogTurnsToPinChange) {
    const DefaultPinCase& c = GetParam();
    S().settings.factoryPin = c.factoryPin;
    S().settings.altFactoryPin = c.altFactoryPin;
    // The token is made to accept the typed default, so the login itself succeeds.
    lib.token.userPin = c.typed;
    lib.ClearCalls();
    NewBoxes();
    Open([&](HWND d) {
        ui.Type(d, IDC_PIN, c.typed);
        ui.Click(d, IDC_LOGIN_OK);
        // The notice text is kNoticePrefix, then the typed PIN, then kNoticeSuffix.
        std::string notice = kNoticePrefix + c.typed + kNoticeSuffix;
        EXPECT_EQ(Simplified(NewBoxes()), (std::vector<Box>{{notice, kAttention, MB_OK}}));
        EXPECT_TRUE(ui.Checked(d, IDC_CHANGE_PIN));
        EXPECT_TRUE(ui.Enabled(d, IDC_NEW_PIN));
        EXPECT_TRUE(ui.Enabled(d, IDC_CONFIRM_PIN));
        EXPECT_EQ(S().changePinMode, 1);
        EXPECT_EQ(ui.Text(d, IDC_PIN), c.typed);
        EXPECT_STREQ(S().pin, "");
        EXPECT_EQ(CallTrace(), (Lines{"login", "logout"})) << "no refresh runs; the uncached PIN's login is let go";
        EXPECT_FALSE(lib.token.heldLogin);
        EXPECT_EQ(Timer(), std::nullopt);
        ui.PressEscape(d);
    });
    EXPECT_FALSE(Enabled(IDC_IMPORT_CER));
}

// Every row sets both settings and types one of them, so a match with either setting triggers the
// switch, whatever the configured values are.
INSTANTIATE_TEST_SUITE_P(Pins, DefaultPinTable,
                         ::testing::Values(DefaultPinCase{"Factory", "MARIGOLD", "Lanterns#4", "MARIGOLD"},
                                           DefaultPinCase{"AltFactory", "MARIGOLD", "Lanterns#4", "Lanterns#4"},
                                           DefaultPinCase{"ConfiguredFactory", "ROSEBUD", "Tulip#7", "ROSEBUD"},
                                           DefaultPinCase{"ConfiguredAltFactory", "ROSEBUD", "Tulip#7", "Tulip#7"}),
                         [](const auto& row) { return std::string(row.param.name); });

// Full path: a factory PIN is accepted, the dialog turns to change mode, and a second OK changes
// the PIN with no login in between. The new PIN ends up cached.
TEST_F(LoginTest, AFactoryPinLeadsIntoChangingItAndTheNewPinIsCached) {
    lib.token.userPin = "MARIGOLD";
    lib.ClearCalls();
    ui.ClearEvents();
    Open([&](HWND d) {
        ui.Type(d, IDC_PIN, "MARIGOLD");
        ui.Click(d, IDC_LOGIN_OK);
        // After the notice the change box is ticked and the new-PIN fields are enabled, so this
        // second OK runs a change.
        ui.Type(d, IDC_NEW_PIN, "5678");
        ui.Type(d, IDC_CONFIRM_PIN, "5678");
        ui.Click(d, IDC_LOGIN_OK);
    });
    std::vector<FakeCall> changes = lib.CallsOf("TokCommand", TOKCMD_CHANGE_PIN);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].args, (Lines{"MARIGOLD", "5678"}));
    // The lengths follow the two PINs: "MARIGOLD" has 8 characters and "5678" has 4.
    EXPECT_EQ(changes[0].lengths, (std::vector<int>{8, 4}));
    EXPECT_EQ(CallTrace(), (Lines{"login", "logout", "change-pin", "rebuild"})) << "no login before the change";
    EXPECT_TRUE(lib.token.heldLogin) << "the new PIN's login stays with the library";
    EXPECT_EQ(lib.token.userPin, "5678");
    EXPECT_STREQ(S().pin, "5678");
    EXPECT_EQ(S().changePinMode, 0);
    // A change sets a different status text from a plain login. It also enables IDC_FORMAT, and it
    // leaves refreshPending at 0.
    EXPECT_EQ(Status(), "Token autenticado...");
    for (int id : {IDC_IMPORT_CER, IDC_DELETE, IDC_IMPORT_PKCS12, IDC_MODIFY_LABEL, IDC_FORMAT}) {
        EXPECT_TRUE(Enabled(id)) << id;
    }
    EXPECT_TRUE(Enabled(IDC_CONFIGURE)) << "the change leaves \"&Configurar\" as it was";
    EXPECT_EQ(S().refreshPending, 0);
    EXPECT_TRUE(Contains(TreeLines(), kPrivateKeyLine));
    EXPECT_TRUE(InOrder(ui.Events(), {"status: Token autenticado...", "enable 1062", "enable 1065", "enable 1063",
                                      "enable 1067", "enable 1066", "sleep 1000", "tree clear", "dialog 140 end 0"}));
}

// The comparison with the factory PIN is case-sensitive, so "marigold" logs in like any other PIN:
// it is cached, the dialog closes and no box appears.
TEST_F(LoginTest, APinThatDiffersFromTheFactoryPinOnlyInCaseIsAnOrdinaryPin) {
    lib.token.userPin = "marigold";
    NewBoxes();
    LogIn("marigold");
    EXPECT_STREQ(S().pin, "marigold");
    EXPECT_EQ(ui.FindDialog(IDD_LOGIN), nullptr);
    EXPECT_TRUE(NewBoxes().empty());
}

struct ChangeCheckCase {
    const char* name;
    std::string current;
    std::string fresh;
    std::string confirmation;
    std::string message;
};

class ChangeCheckTable : public LoginTest, public ::testing::WithParamInterface<ChangeCheckCase> {};

// Each row fails exactly one check in change mode. The dialog shows that check's message, stays
// open in change mode and does not ask the token to change anything.
TEST_P(ChangeCheckTable, TheFirstFailingCheckShowsItsMessageAndTheTokenIsNotAsked) {
    const ChangeCheckCase& c = GetParam();
    lib.ClearCalls();
    NewBoxes();
    Open([&](HWND d) {
        ui.Click(d, IDC_CHANGE_PIN);
        TypeChange(d, c.current, c.fresh, c.confirmation);
        ui.Click(d, IDC_LOGIN_OK);
        EXPECT_EQ(Simplified(NewBoxes()), (std::vector<Box>{{c.message, "Erro", MB_OK | MB_ICONERROR}}));
        EXPECT_EQ(CallTrace(), (Lines{"probe", "rebuild", "probe", "rebuild"})) << "only the refresh";
        EXPECT_EQ(ui.FindDialog(IDD_LOGIN), d);
        EXPECT_EQ(S().changePinMode, 1) << "still in change mode";
        EXPECT_TRUE(ui.Enabled(d, IDC_NEW_PIN));
        ui.PressEscape(d);
    });
    EXPECT_STREQ(S().pin, "");
}

// Order of the checks: same as the current PIN, then the factory PIN, then the alternate factory
// PIN, then the confirmation. The confirmation comparison is case-sensitive, and an empty
// confirmation fails against a non-empty new PIN.
INSTANTIATE_TEST_SUITE_P(Checks, ChangeCheckTable,
                         ::testing::Values(
                             // Equal to both the current PIN and the factory PIN: the first check in the order wins.
                             ChangeCheckCase{"SameAsCurrentComesFirst", "MARIGOLD", "MARIGOLD", "MARIGOLD",
                                             kSameAsBefore},
                             ChangeCheckCase{"SameAsCurrent", "1234", "1234", "1234", kSameAsBefore},
                             ChangeCheckCase{"FactoryPin", "1234", "MARIGOLD", "MARIGOLD", kNotFactory},
                             ChangeCheckCase{"AltFactoryPin", "1234", "Lanterns#4", "Lanterns#4", kNotAltFactory},
                             // The factory check comes before the confirmation check.
                             ChangeCheckCase{"FactoryPinUnconfirmed", "1234", "MARIGOLD", "x", kNotFactory},
                             ChangeCheckCase{"ConfirmationDiffers", "1234", "5678", "5679", kVerify},
                             ChangeCheckCase{"ConfirmationDiffersInCase", "1234", "abcd", "ABCD", kVerify},
                             ChangeCheckCase{"ConfirmationEmpty", "1234", "5678", "", kVerify}),
                         [](const auto& row) { return std::string(row.param.name); });

// An empty new PIN with an empty confirmation is not the current PIN, matches no default and
// matches its confirmation. So it reaches the token with length 0, and the dialog closes.
TEST_F(LoginTest, AnEmptyNewPinPassesTheDialogsChecksAndReachesTheToken) {
    lib.ClearCalls();
    Open([&](HWND d) {
        ui.Click(d, IDC_CHANGE_PIN);
        TypeChange(d, "1234", "", "");
        ui.Click(d, IDC_LOGIN_OK);
    });
    std::vector<FakeCall> changes = lib.CallsOf("TokCommand", TOKCMD_CHANGE_PIN);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].args, (Lines{"1234", ""}));
    EXPECT_EQ(changes[0].lengths, (std::vector<int>{4, 0}));
    EXPECT_EQ(ui.FindDialog(IDD_LOGIN), nullptr);
}

// The token refuses because the current PIN is wrong. The login-failure box is shown, change mode
// stays on, nothing is cached and the token's PIN stays "1234".
TEST_F(LoginTest, AChangeRefusedByTheTokenShowsTheLoginFailureAndKeepsChangeMode) {
    lib.ClearCalls();
    NewBoxes();
    Open([&](HWND d) {
        ui.Click(d, IDC_CHANGE_PIN);
        TypeChange(d, "9999", "5678", "5678");
        ui.Click(d, IDC_LOGIN_OK);
        EXPECT_EQ(Simplified(NewBoxes()), (std::vector<Box>{{kLoginFailed, "Erro", MB_OK | MB_ICONERROR}}));
        // The refused change is followed by the same two probe-and-rebuild pairs as a failed
        // login.
        EXPECT_EQ(CallTrace(), (Lines{"change-pin", "probe", "rebuild", "probe", "rebuild"}));
        EXPECT_EQ(S().changePinMode, 1);
        EXPECT_EQ(ui.Text(d, IDC_NEW_PIN), "5678") << "the typed texts stay in their fields";
        ui.PressEscape(d);
    });
    EXPECT_STREQ(S().pin, "");
    EXPECT_EQ(lib.token.userPin, "1234");
}

TEST_F(LoginTest, TheBoxTogglesChangeModeAndADisabledFieldKeepsItsText) {
    lib.ClearCalls();
    Open([&](HWND d) {
        ui.Click(d, IDC_CHANGE_PIN);
        ui.Type(d, IDC_NEW_PIN, "5678");
        // Unticking the box leaves change mode and disables both new-PIN fields but keeps their
        // text. The OK that follows is a plain login that ignores them.
        ui.Click(d, IDC_CHANGE_PIN);
        EXPECT_EQ(S().changePinMode, 0);
        EXPECT_FALSE(ui.Enabled(d, IDC_NEW_PIN));
        EXPECT_FALSE(ui.Enabled(d, IDC_CONFIRM_PIN));
        EXPECT_EQ(ui.Text(d, IDC_NEW_PIN), "5678");
        ui.Type(d, IDC_PIN, "1234");
        ui.Click(d, IDC_LOGIN_OK);
    });
    EXPECT_EQ(lib.CountOf("TokCommand", TOKCMD_CHANGE_PIN), 0);
    EXPECT_EQ(lib.CountOf("TokCommand", TOKCMD_LOGIN), 1);
    EXPECT_STREQ(S().pin, "1234");
}

// Change mode lasts only while one dialog is open: the next dialog opens with the box unticked and
// changePinMode at 0.
TEST_F(LoginTest, ChangeModeIsForgottenWhenTheDialogClosesAndEnterPressesOk) {
    Open([&](HWND d) {
        ui.Click(d, IDC_CHANGE_PIN);
        ui.PressEscape(d);
    });
    lib.ClearCalls();
    Open([&](HWND d) {
        EXPECT_FALSE(ui.Checked(d, IDC_CHANGE_PIN));
        EXPECT_FALSE(ui.Enabled(d, IDC_NEW_PIN));
        EXPECT_EQ(S().changePinMode, 0);
        ui.Type(d, IDC_PIN, "1234");
        // Enter acts as OK and logs in.
        ui.PressEnter(d);
    });
    EXPECT_EQ(lib.CountOf("TokCommand", TOKCMD_LOGIN), 1);
    EXPECT_EQ(lib.CountOf("TokCommand", TOKCMD_CHANGE_PIN), 0);
    EXPECT_STREQ(S().pin, "1234");
}

struct CloseCase {
    const char* name;
    std::function<void(headless::HeadlessBackend&, HWND)> close;
};

class CloseTable : public LoginTest, public ::testing::WithParamInterface<CloseCase> {};

// Escape and the close box both end the dialog with 0. The cached PIN survives, the token is not
// called, and the probe timer is still stopped when the dialog ends.
TEST_P(CloseTable, EndsTheDialogWithZeroAndChangesNothing) {
    LoggedInAndIdle();
    Open([&](HWND d) { GetParam().close(ui, d); });
    EXPECT_TRUE(Contains(ui.Events(), "dialog 140 end 0"));
    EXPECT_STREQ(S().pin, "1234");
    EXPECT_TRUE(lib.Calls().empty());
    EXPECT_EQ(Timer(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CloseTable,
    ::testing::Values(CloseCase{"Escape", [](headless::HeadlessBackend& ui, HWND d) { ui.PressEscape(d); }},
                      CloseCase{"CloseBox", [](headless::HeadlessBackend& ui, HWND d) { ui.Close(d); }}),
    [](const auto& row) { return std::string(row.param.name); });

// Presses of OK that do not end in a login, each in a dialog opened while logged in.
struct UnfinishedPressCase {
    // press also receives the fake library, so a row can force a result before clicking OK.
    const char* name;
    std::function<void(headless::HeadlessBackend&, FakeTokenLibrary&, HWND)> press;
};

class UnfinishedPressTable : public LoginTest, public ::testing::WithParamInterface<UnfinishedPressCase> {};

// Every press of OK clears the cached PIN and resets userType before anything else, whether it
// then fails, asks for a change or fails a check. The main window's buttons are left enabled.
TEST_P(UnfinishedPressTable, EveryPressOfOkForgetsTheCachedPinFirst) {
    LoggedInAndIdle();
    Open([&](HWND d) {
        GetParam().press(ui, lib, d);
        EXPECT_STREQ(S().pin, "");
        EXPECT_TRUE(PinWiped()) << "every byte of the cached PIN is wiped";
        EXPECT_EQ(S().userType, 0);
        ui.PressEscape(d);
    });
    EXPECT_STREQ(S().pin, "");
    for (int id : {IDC_IMPORT_CER, IDC_DELETE, IDC_IMPORT_PKCS12, IDC_MODIFY_LABEL}) {
        EXPECT_TRUE(Enabled(id)) << id << ": the main window's buttons are not touched";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Presses, UnfinishedPressTable,
    ::testing::Values(UnfinishedPressCase{"WrongPin",
                                          [](headless::HeadlessBackend& ui, FakeTokenLibrary&, HWND d) {
                                              ui.Type(d, IDC_PIN, "9999");
                                              ui.Click(d, IDC_LOGIN_OK);
                                          }},
                      UnfinishedPressCase{"FactoryPinAccepted",
                                          [](headless::HeadlessBackend& ui, FakeTokenLibrary& lib, HWND d) {
                                              // The forced result is set before the click so it is
                                              // in place when the press reaches the library.
                                              lib.ForceResult("TokCommand:6", 0);
                                              ui.Type(d, IDC_PIN, "MARIGOLD");
                                              ui.Click(d, IDC_LOGIN_OK);
                                          }},
                      UnfinishedPressCase{"ChangeCheckFails",
                                          [](headless::HeadlessBackend& ui, FakeTokenLibrary&, HWND d) {
                                              ui.Click(d, IDC_CHANGE_PIN);
                                              ui.Type(d, IDC_PIN, "1234");
                                              ui.Type(d, IDC_NEW_PIN, "5678");
                                              // The confirmation differs from the new PIN, so the
                                              // dialog's check fails and the token is not asked.
                                              ui.Type(d, IDC_CONFIRM_PIN, "0000");
                                              ui.Click(d, IDC_LOGIN_OK);
                                          }},
                      UnfinishedPressCase{"ChangeRefused",
                                          [](headless::HeadlessBackend& ui, FakeTokenLibrary& lib, HWND d) {
                                              // The change passes the dialog's checks, and the
                                              // library's forced TOK_ERR_PIN_REFUSED then refuses
                                              // it.
                                              lib.ForceResult("TokCommand:2", TOK_ERR_PIN_REFUSED);
                                              ui.Click(d, IDC_CHANGE_PIN);
                                              ui.Type(d, IDC_PIN, "1234");
                                              ui.Type(d, IDC_NEW_PIN, "5678");
                                              ui.Type(d, IDC_CONFIRM_PIN, "5678");
                                              ui.Click(d, IDC_LOGIN_OK);
                                          }}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
