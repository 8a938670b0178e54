// SPDX-License-Identifier: Apache-2.0
// The tree builder: certificates at top level, keys under the certificate of the same
// name, the placeholder entry, and how the private-key pass ends.
#include "presence/PresenceMonitor.h"
#include "repository/Repository.h"
#include "tests/support/ClientFixture.h"

namespace {

// Suffixes the tree adds to a key's label; expected lines are built from them, and searching a
// line for one tells key entries from certificate entries.
const std::string kPub = " - Chave P\372blica";
const std::string kPriv = " - Chave Privada";

class RepositoryTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        Start();
        // Clearing after Start leaves only the test's own refresh in the call record, so
        // first-call and count checks see no startup traffic.
        lib.ClearCalls();
    }
};

// Keys attach to the first certificate whose name equals their label exactly, so "ana" stays apart
// from "Ana" and the second Ana gets none; unmatched keys follow all certificates at top level in
// listing order.
TEST_F(RepositoryTest, KeysGoUnderTheTopmostCertificateWithTheirWholeNameAndElseToTopLevel) {
    lib.token.certificates = {"Ana", "Bruno", "Ana"};
    lib.token.publicKeys = {"Ana", "ana", "Carla", "Bruno"};
    RefreshRepository();
    EXPECT_EQ(TreeLines(),
              (Lines{"Ana", "  Ana" + kPub, "Bruno", "  Bruno" + kPub, "Ana", "ana" + kPub, "Carla" + kPub}));
    // Key entries show image 2 in both states; certificate entries switch from 0 to 1 when
    // selected.
    for (const headless::TreeEntry& e : TreeEntries()) {
        if (e.text.find(kPub) != std::string::npos) {
            EXPECT_EQ(e.image, 2);
            EXPECT_EQ(e.selectedImage, 2);
        } else {
            EXPECT_EQ(e.image, 0);
            EXPECT_EQ(e.selectedImage, 1);
        }
    }
}

// With no certificate the placeholder is the first entry, and the key entries come after it rather
// than under it.
TEST_F(RepositoryTest, WithoutCertificatesThePlaceholderLeadsAndKeysFollowItAtTopLevel) {
    lib.token.publicKeys = {"k1", "k1" + kPub};
    RefreshRepository();
    // A key whose label equals a top-level key entry's whole text goes under it.
    EXPECT_EQ(TreeLines(), (Lines{"Nenhum certificado encontrado.", "k1" + kPub, "  k1" + kPub + kPub}));
}

// When the chosen label already equals the placeholder text, the rebuild inserts nothing at all,
// neither the placeholder nor the key it was given.
TEST_F(RepositoryTest, WithThePlaceholderChosenTheTreeStaysEmptyAndKeysAreDropped) {
    CopyText(S().selectedLabel, sizeof S().selectedLabel, "Nenhum certificado encontrado.");
    lib.token.publicKeys = {"k1"};
    RefreshRepository();
    EXPECT_TRUE(TreeLines().empty());
}

// The fake token sends names ending in a carriage return unless certificateNamesWithoutCr is set;
// both forms must give the same entry text.
TEST_F(RepositoryTest, CertificateNamesAreCutAtTheirCarriageReturnOrTakenWhole) {
    lib.token.certificates = {"Com retorno"};
    RefreshRepository();
    EXPECT_EQ(TreeLines(), (Lines{"Com retorno"}));
    lib.token.certificateNamesWithoutCr = true;
    RefreshRepository();
    EXPECT_EQ(TreeLines(), (Lines{"Com retorno"}));
}

// Only the first call is checked: the buffer it receives is 50 bytes, each of value 1.
TEST_F(RepositoryTest, TheCertificateBufferArrivesAsFiftyValueOneBytes) {
    RefreshRepository();
    std::vector<FakeCall> calls = lib.CallsOf("TokNextCertificate");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].args[0], std::string(50, '\1'));
}

// Trace: the suffix is 16 characters; the 40 label characters plus its first 11 make the 51
// checked, so its last five are lost.
TEST_F(RepositoryTest, AFortyCharacterLabelKeepsElevenCharactersOfItsSuffix) {
    std::string label(40, 'x');
    lib.token.certificates = {"c"};
    lib.token.publicKeys = {label};
    RefreshRepository();
    Lines lines = TreeLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], label + kPub.substr(0, 11));
    EXPECT_EQ(lines[1].size(), 51u);
}

// The public pass never receives the cached PIN, only a three-character value; every private-pass
// call receives exactly the cached one.
TEST_F(RepositoryTest, PublicKeysGetThePlaceholderPinAndPrivateKeysTheCachedOne) {
    lib.token.privateKeys = {"a"};
    lib.token.userPin = "9876";
    CopyText(S().pin, sizeof S().pin, "9876");
    RefreshRepository();
    for (const FakeCall& c : lib.CallsOf("TokNextPublicKey")) {
        EXPECT_EQ(c.args[0].size(), 3u);
        EXPECT_NE(c.args[0], "9876");
    }
    for (const FakeCall& c : lib.CallsOf("TokNextPrivateKey")) EXPECT_EQ(c.args[0], "9876");
}

// Either forced answer ends the public pass before any public entry, yet the private entry still
// appears under c; token and PIN are set again on each round.
TEST_F(RepositoryTest, APublicKeyPassEndedByMinusElevenOrTwelveStillRunsThePrivatePass) {
    for (int end : {TOK_ERR_PIN_REFUSED, TOK_ERR_SESSION}) {
        lib.token.certificates = {"c"};
        lib.token.privateKeys = {"c"};
        lib.token.userPin = "1234";
        CopyText(S().pin, sizeof S().pin, "1234");
        lib.ForceResult("TokNextPublicKey", end);
        RefreshRepository();
        EXPECT_EQ(TreeLines(), (Lines{"c", "  c" + kPriv})) << end;
    }
}

// One ending per row: the cached PIN and forced private-pass answers going in, then the tree
// state, Timer() value (nullopt when none), PIN fate, selection reset and private entry count
// expected.
struct EndingCase {
    const char* name;
    const char* pin;
    std::vector<int> privateResults;  // forced answers of TokNextPrivateKey (else the token's own)
    bool treeEnabled;
    std::optional<UINT> timer;
    bool pinKept;
    bool resetSelection;
    int privateEntries;
};

class RebuildEndingTable : public ClientTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(RebuildEndingTable, HowThePrivateKeyPassEndsDecidesTreeTimerAndSession) {
    const EndingCase& c = GetParam();
    lib.token.certificates = {"c"};
    lib.token.privateKeys = {"c", "c"};
    lib.token.userPin = "1234";
    Start();
    // Stopping the timer Start set means any timer seen afterwards was set by the rebuild.
    KillTimer(main, ID_PROBE_TIMER);
    CopyText(S().pin, sizeof S().pin, c.pin);
    CopyText(S().selectedLabel, sizeof S().selectedLabel, "c");
    lib.ScriptResults("TokNextPrivateKey", c.privateResults);
    lib.ClearCalls();

    RefreshRepository();

    EXPECT_EQ(Enabled(IDC_TREE), c.treeEnabled);
    EXPECT_EQ(Timer(), c.timer);
    EXPECT_EQ(std::string(S().pin), c.pinKept ? std::string(c.pin) : std::string());
    EXPECT_EQ(std::string(S().selectedLabel), c.resetSelection ? "1111" : "c");
    int privateEntries = 0;
    for (const std::string& line : TreeLines()) privateEntries += line.find(kPriv) != std::string::npos;
    EXPECT_EQ(privateEntries, c.privateEntries);
    // With no cached PIN the private pass is skipped entirely.
    if (std::string(c.pin).empty()) {
        EXPECT_EQ(lib.CountOf("TokNextPrivateKey"), 0);
    }
}

// An empty PIN leaves the tree disabled and no timer; a session failure disables the tree but sets
// the timer again; a refused PIN also clears the PIN and resets the selection to the marker; the
// token's own end gives both entries, and any other value ends the pass with none yet enables the
// tree.
INSTANTIATE_TEST_SUITE_P(
    Endings, RebuildEndingTable,
    ::testing::Values(EndingCase{"NoPin", "", {}, false, std::nullopt, true, false, 0},
                      EndingCase{"SessionFailed", "1234", {TOK_ERR_SESSION}, false, 1000u, true, false, 0},
                      EndingCase{"PinRefused", "1234", {TOK_ERR_PIN_REFUSED}, false, 1000u, false, true, 0},
                      EndingCase{"Completed", "1234", {}, true, 1000u, true, false, 2},
                      EndingCase{"CompletedByAnyOtherValue", "1234", {-99}, true, 1000u, true, false, 0}),
    [](const ::testing::TestParamInfo<EndingCase>& p) { return std::string(p.param.name); });

// Two keys listed and then the token's end must give two entries, no more; the event log shows the
// certificate made the first visible item, and every nested entry uses image 3.
TEST_F(RepositoryTest, TwoPrivateKeysThenAnEndGiveExactlyTwoEntriesAndTheFirstScrolledToTop) {
    lib.token.certificates = {"c"};
    lib.token.privateKeys = {"c", "c"};
    lib.token.userPin = "1234";
    CopyText(S().pin, sizeof S().pin, "1234");
    ui.ClearEvents();
    RefreshRepository();
    EXPECT_EQ(TreeLines(), (Lines{"c", "  c" + kPriv, "  c" + kPriv}));
    std::vector<std::string> events = ui.Events();
    EXPECT_NE(std::find(events.begin(), events.end(), "tree select-firstvisible c"), events.end());
    for (const headless::TreeEntry& e : TreeEntries()) {
        if (e.depth == 1) {
            EXPECT_EQ(e.image, 3);
        }
    }
}

// A probe must enable the tree before the click can choose c; the rebuild then drops currentItem
// but keeps selectedLabel.
TEST_F(RepositoryTest, ARebuildForgetsTheChosenEntryButNotTheSelection) {
    lib.token.certificates = {"c"};
    RefreshRepository();
    ProbeToken();  // enables the tree
    ClickEntry("c");
    ASSERT_NE(S().currentItem, nullptr);
    RefreshRepository();
    EXPECT_EQ(S().currentItem, nullptr);
    EXPECT_STREQ(S().selectedLabel, "c");
}

}  // namespace
