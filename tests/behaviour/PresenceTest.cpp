// SPDX-License-Identifier: Apache-2.0
// The window at start-up and the presence probe: what a person sees when a token is
// there, when it is pulled out, and when it comes back.
#include <algorithm>

#include "presence/PresenceMonitor.h"
#include "repository/Repository.h"
#include "tests/support/ClientFixture.h"

namespace {

// A rebuild is detected by its "tree clear" event anywhere in the list; only whether one happened
// matters.
bool Rebuilt(const std::vector<std::string>& events) {
    return std::find(events.begin(), events.end(), "tree clear") != events.end();
}

// Counts exact matches of a line, used where a rebuild or a pause happens more than once.
int CountOf(const std::vector<std::string>& events, const std::string& line) {
    return static_cast<int>(std::count(events.begin(), events.end(), line));
}

using PresenceTest = ClientTest;

TEST_F(PresenceTest, TokenPresentAtStartShowsLabelSlotAndTheThreeButtonsButKeepsTheTreeDisabled) {
    lib.token.certificates = {"Maria"};
    lib.token.publicKeys = {"Maria"};
    // A non-zero slot shows that the status text takes its number from the library.
    lib.token.slot = 3;
    Start();

    EXPECT_EQ(Status(), "Keldar conectado no slot: 3");
    // The 6-character default label is padded with 25 spaces to fill 31 characters.
    EXPECT_EQ(ui.Text(main, IDC_TOKEN_LABEL), "Keldar                         ");  // 31 characters
    for (int id : {IDC_CONFIGURE, IDC_VIEW, IDC_FORMAT}) EXPECT_TRUE(Enabled(id)) << id;
    // Without a cached PIN the login-only buttons stay disabled.
    for (int id : {IDC_IMPORT_CER, IDC_IMPORT_PKCS12, IDC_DELETE, IDC_MODIFY_LABEL}) EXPECT_FALSE(Enabled(id)) << id;
    // Without a login no private keys are listed, and the public key is indented under its
    // certificate.
    EXPECT_EQ(TreeLines(), (std::vector<std::string>{"Maria", "  Maria - Chave P\372blica"}));
    EXPECT_FALSE(Enabled(IDC_TREE)) << "the start-up rebuild leaves the tree disabled until the first tick";
    EXPECT_EQ(Timer(), 2000u);
    EXPECT_EQ(ui.ImageCount(Tree()), 4);
    // One probe and one rebuild: no rebuild inside the first probe.
    EXPECT_EQ(CountOf(ui.Events(), "tree insert Nenhum certificado encontrado."), 2)
        << "the initial entry, then the start-up rebuild's";

    // 1999 ms is one short of the 2000 ms interval, so the tree must still be disabled then.
    ui.AdvanceTime(1999);
    EXPECT_FALSE(Enabled(IDC_TREE));
    ui.AdvanceTime(1);
    EXPECT_TRUE(Enabled(IDC_TREE)) << "the first tick, 2000 ms after start-up, enables the tree";
    EXPECT_EQ(Timer(), 2000u);
}

TEST_F(PresenceTest, TokenAbsentAtStartRebuildsTwiceAndDisablesEverything) {
    lib.token.present = false;
    Start();

    EXPECT_EQ(Status(), "Nenhum Keldar conectado");
    for (int id : kCommandButtons) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_FALSE(Enabled(IDC_TREE));
    EXPECT_EQ(ui.Text(main, IDC_TOKEN_LABEL), "");
    EXPECT_EQ(TreeLines(), (std::vector<std::string>{"Nenhum certificado encontrado."}));
    EXPECT_EQ(Timer(), 2000u);
    // The absent token is listed twice: once by the probe's own rebuild and once by the start-up
    // rebuild after it.
    EXPECT_EQ(lib.CountOf("TokNextCertificate"), 2) << "one rebuild inside the probe, one after it";
    // The flag left at 1 records that the removal has already been rebuilt, so later absent probes
    // skip the rebuild.
    EXPECT_EQ(S().refreshPending, 1);
}

TEST_F(PresenceTest, PulledOutWhileLoggedInForgetsThePinAndComesBackLoggedOut) {
    lib.token.certificates = {"Maria"};
    lib.token.privateKeys = {"Maria"};
    StartLoggedIn("1234");
    ui.AdvanceTime(1000);  // the login's own refresh runs at the next tick
    ASSERT_STREQ(S().pin, "1234");
    ASSERT_TRUE(Enabled(IDC_DELETE));

    lib.token.present = false;
    // A single tick with the token absent is enough to forget the PIN and reset the selection.
    ui.AdvanceTime(2000);
    EXPECT_EQ(Status(), "Nenhum Keldar conectado");
    EXPECT_STREQ(S().pin, "");
    // The reset leaves the marker as the selection.
    EXPECT_STREQ(S().selectedLabel, "1111");
    for (int id : kCommandButtons) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_EQ(TreeLines(), (std::vector<std::string>{"Nenhum certificado encontrado."}));
    EXPECT_EQ(ui.Text(main, IDC_TOKEN_LABEL), "Keldar                         ") << "keeps the last label";

    ui.ClearEvents();
    ui.AdvanceTime(2000);
    EXPECT_FALSE(Rebuilt(ui.Events())) << "later failed probes do not rebuild";

    lib.token.present = true;
    ui.ClearEvents();
    // The tick after the token returns rebuilds once and clears the flag, as the pending table's
    // third row shows.
    ui.AdvanceTime(2000);
    std::vector<std::string> events = ui.Events();
    auto rebuilt = std::find(events.begin(), events.end(), "tree clear");
    auto status = std::find(events.begin(), events.end(), "status: Keldar conectado no slot: 0");
    ASSERT_NE(rebuilt, events.end());
    ASSERT_NE(status, events.end());
    EXPECT_LT(rebuilt, status) << "the tree is rebuilt before label and status are written";
    EXPECT_EQ(TreeLines(), (std::vector<std::string>{"Maria"})) << "no private keys without a new login";
    // The forgotten PIN keeps the login-only buttons disabled, while configure is enabled again so
    // that a new login can be made.
    EXPECT_FALSE(Enabled(IDC_DELETE));
    EXPECT_TRUE(Enabled(IDC_CONFIGURE));
}

TEST_F(PresenceTest, PulledAndPluggedBetweenTwoTicksChangesNothing) {
    lib.token.privateKeys = {"k"};
    StartLoggedIn("1234");
    ui.AdvanceTime(1000);  // the tick after the login
    // Both changes happen between two ticks, so the next probe finds the token present as before
    // and no reset takes place.
    lib.token.present = false;
    lib.token.present = true;
    ui.AdvanceTime(2000);
    EXPECT_STREQ(S().pin, "1234");
    EXPECT_TRUE(Enabled(IDC_DELETE));
}

struct PendingCase {
    // The value refreshPending holds before the probe.
    int before;
    bool present;
    // Whether the probe itself rebuilds the tree.
    bool rebuildInside;
    // The value refreshPending holds after the probe.
    int after;
};

class RefreshPendingTable : public ClientTest, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(RefreshPendingTable, ProbeRebuildsOnceOnRemovalAndOnceOnReturn) {
    const PendingCase& c = GetParam();
    Start();
    lib.token.present = c.present;
    // The flag is set directly so that each of the four transitions can be checked without a run
    // of ticks.
    S().refreshPending = c.before;
    ui.ClearEvents();
    // ProbeToken runs the probe at once, without waiting for a timer tick.
    ProbeToken();
    EXPECT_EQ(Rebuilt(ui.Events()), c.rebuildInside);
    EXPECT_EQ(S().refreshPending, c.after);
    EXPECT_EQ(Timer(), 2000u) << "the probe re-arms the timer last";
}

// Absent with 0 rebuilds and sets 1; absent with 1 does nothing; present with 1 rebuilds and
// resets to 0; present with 0 does nothing; so each removal and each return rebuilds exactly once.
INSTANTIATE_TEST_SUITE_P(Transitions, RefreshPendingTable,
                         ::testing::Values(PendingCase{0, false, true, 1}, PendingCase{1, false, false, 1},
                                           PendingCase{1, true, true, 0}, PendingCase{0, true, false, 0}));

struct LabelCase {
    // The bytes the fake library writes as the label, terminator included when one is given.
    std::string raw;
    int slot;
    // When true the fake library leaves the slot record unwritten.
    bool leaveSlot;
    std::string label;
    std::string status;
};

class ProbeDisplayTable : public ClientTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(ProbeDisplayTable, LabelAndSlotAreShownAsTheLibraryWroteThem) {
    const LabelCase& c = GetParam();
    lib.token.rawLabel = c.raw;
    lib.token.slot = c.slot;
    lib.token.leaveSlotRecordAlone = c.leaveSlot;
    Start();
    EXPECT_EQ(ui.Text(main, IDC_TOKEN_LABEL), c.label);
    EXPECT_EQ(Status(), c.status);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProbeDisplayTable,
                         ::testing::Values(
                             // 32 characters without a terminator: the first 31 are shown.
                             LabelCase{"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 0, false, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234",
                                       "Keldar conectado no slot: 0"},
                             // A terminator written by the library ends the text earlier.
                             LabelCase{std::string("Ana\0zzzz", 8), 0, false, "Ana", "Keldar conectado no slot: 0"},
                             // The slot record left alone keeps its 1; 255 reads as -1; -128 is the widest.
                             // The rest of the buffer keeps the spaces it was filled with.
                             LabelCase{"X", 0, true, "X" + std::string(30, ' '), "Keldar conectado no slot: 1"},
                             LabelCase{"X", 255, false, "X" + std::string(30, ' '), "Keldar conectado no slot: -1"},
                             LabelCase{"X", 128, false, "X" + std::string(30, ' '), "Keldar conectado no slot: -128"}));

TEST_F(PresenceTest, TheTimerTickStopsTheTimerThenProbes) {
    Start();
    ui.ClearEvents();
    ui.AdvanceTime(2000);
    std::vector<std::string> events = ui.Events();
    ASSERT_GE(events.size(), 3u);
    // The tick kills the timer before anything else runs, and only then does the probe write its
    // status.
    EXPECT_EQ(events[0], "timer 1 tick");
    EXPECT_EQ(events[1], "timer 1 kill");
    EXPECT_EQ(events[2], "status: Nenhum Keldar conectado") << "written on every probe before the library is asked";
}

TEST_F(PresenceTest, RefreshTwicePausesProbesAndRebuildsTwice) {
    Start();
    ui.ClearEvents();
    DWORD before = ui.Now();
    RefreshTwice();
    // Each of the two refreshes pauses for 100 ms, giving 200 ms on the backend's clock.
    EXPECT_EQ(ui.Now() - before, 200u);
    // Three info commands: one for each refresh's probe plus the start-up probe.
    EXPECT_EQ(lib.CountOf("TokCommand", TOKCMD_GET_INFO), 3) << "two probes (and the start-up one)";
    std::vector<std::string> events = ui.Events();
    EXPECT_EQ(CountOf(events, "sleep 100"), 2);
    EXPECT_EQ(CountOf(events, "tree clear"), 2);
}

}  // namespace
