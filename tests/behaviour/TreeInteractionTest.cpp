// SPDX-License-Identifier: Apache-2.0
// Choosing, viewing, renaming and dragging entries in the tree.
#include <algorithm>
#include <atomic>
#include <thread>

#include "presence/PresenceMonitor.h"
#include "repository/Repository.h"
#include "tests/support/ClientFixture.h"

namespace {

// Text of the box a failed view shows, on either path.
const char kViewFailed[] = "Erro, n\343o foi poss\355vel visualizar o certificado do seu Keldar";

// Two certificates with one public key under Ana; the tree is enabled, and the calls and boxes
// from startup are dropped.
class TreeTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        lib.token.certificates = {"Ana", "Bruno"};
        lib.token.publicKeys = {"Ana"};
        Start();
        ui.AdvanceTime(2000);  // the first tick enables the tree
        lib.ClearCalls();
        NewBoxes();
    }
    // The item on that row of the visible tree, counted from zero.
    HTREEITEM Row(int row) { return ui.TreeItemAt(Tree(), row); }
    // How many recorded UI events equal the line exactly.
    int Count(const std::string& line) {
        std::vector<std::string> events = ui.Events();
        return static_cast<int>(std::count(events.begin(), events.end(), line));
    }
};

// A click sets both the chosen label and currentItem, and currentItem is the item the tree shows
// selected.
TEST_F(TreeTest, ClickingAnEntryMakesItsWholeTextTheSelection) {
    ClickEntry("Bruno");
    EXPECT_STREQ(S().selectedLabel, "Bruno");
    EXPECT_EQ(ui.Selection(Tree()), S().currentItem);
}

// The rename is accepted, so the entry really carries 100 characters; choosing it keeps only the
// first 63 in the label.
TEST_F(TreeTest, AnEntryTextLongerThanTheSelectionFieldIsCutTo63Characters) {
    ClickEntry("Ana");
    ui.BeginRename(Tree(), S().currentItem);
    ui.EndRename(Tree(), std::string(100, 'z'), false);
    ClickEntry(std::string(100, 'z'));
    EXPECT_EQ(std::string(S().selectedLabel), std::string(63, 'z'));
}

// The keys move the selection without a click's TVN_SINGLEEXPAND; the entry they land on
// is chosen all the same, so view and delete act on what the person sees selected.
struct TreeKeyCase {
    const char* name;
    const char* click;  // the entry clicked first, or nullptr
    // Opens Ana first, so Down reaches its key entry instead of Bruno.
    bool anaExpanded;
    // Pressed in order on the tree.
    std::vector<headless::HeadlessBackend::TreeKey> keys;
    const char* chosen;
};

// Lets gtest print a failing row by its name.
void PrintTo(const TreeKeyCase& c, std::ostream* out) { *out << c.name; }

class TreeKeyTable : public TreeTest, public ::testing::WithParamInterface<TreeKeyCase> {};

// Each key sequence must leave the chosen label and currentItem on the selected entry, with no
// library call made.
TEST_P(TreeKeyTable, TheEntryTheKeysLandOnIsChosen) {
    const TreeKeyCase& c = GetParam();
    if (c.anaExpanded) ui.ExpandTreeItem(Row(0), true);
    if (c.click != nullptr) ClickEntry(c.click);
    for (const auto key : c.keys) ui.PressTreeKey(Tree(), key);
    EXPECT_STREQ(S().selectedLabel, c.chosen);
    EXPECT_EQ(S().currentItem, ui.Selection(Tree()));
    EXPECT_TRUE(lib.Calls().empty()) << "choosing never touches the token";
}

using Key = headless::HeadlessBackend::TreeKey;
// Up on the first row and Home after End both end on Ana; with nothing selected, Down takes the
// first row rather than the second.
INSTANTIATE_TEST_SUITE_P(
    TreeKeys, TreeKeyTable,
    ::testing::Values(TreeKeyCase{"DownFromAClick", "Ana", false, {Key::Down}, "Bruno"},
                      TreeKeyCase{"UpFromAClick", "Bruno", false, {Key::Up}, "Ana"},
                      TreeKeyCase{"DownWithNothingSelectedTakesTheFirst", nullptr, false, {Key::Down}, "Ana"},
                      TreeKeyCase{"DownIntoAnOpenEntry", "Ana", true, {Key::Down}, "Ana - Chave P\372blica"},
                      TreeKeyCase{"EndThenHome", "Ana", true, {Key::End, Key::Up, Key::Home}, "Ana"},
                      TreeKeyCase{"UpAtTheTopStays", "Ana", false, {Key::Up}, "Ana"}),
    [](const auto& row) { return std::string(row.param.name); });

// The two view paths side by side.
struct ViewPathCase {
    const char* name;
    bool doubleClick;
    const char* selection;  // nullptr: as the test left it
    bool viewFails;
    int libraryViews;
    std::vector<std::string> boxes;
    int probes;  // GET_INFO calls after the command
    // Counted by the placeholder insert each rebuild records in the event log.
    int rebuilds;
    const char* selectionAfter;
    bool timerRunning;
};

class ViewPathTable : public TreeTest, public ::testing::WithParamInterface<ViewPathCase> {};

// The selection is written straight into the label; the double click runs a worker, so the test
// waits for it and runs the messages it posted, while the button path has acted before Click
// returns.
TEST_P(ViewPathTable, EachPathHasItsTextsAndItsRefresh) {
    const ViewPathCase& c = GetParam();
    CopyText(S().selectedLabel, sizeof S().selectedLabel, c.selection);
    // Any view request fails with not-found.
    if (c.viewFails) lib.ForceResult("TokViewCertificate", TOK_ERR_NOT_FOUND);
    ui.ClearEvents();

    if (c.doubleClick) {
        ui.DoubleClickTree(Tree());
        ui.WaitForWorkers();
        ui.RunPending();
    } else {
        ui.Click(main, IDC_VIEW);
    }

    EXPECT_EQ(lib.CountOf("TokViewCertificate"), c.libraryViews);
    std::vector<std::string> texts;
    for (const auto& box : NewBoxes()) texts.push_back(box.text);
    EXPECT_EQ(texts, c.boxes);
    EXPECT_EQ(lib.CountOf("TokCommand", TOKCMD_GET_INFO), c.probes);
    EXPECT_EQ(Count("tree insert Nenhum certificado encontrado."), c.rebuilds);
    EXPECT_STREQ(S().selectedLabel, c.selectionAfter);
    EXPECT_EQ(Timer().has_value(), c.timerRunning);
}

// A double-click view rebuilds once and keeps the label, the button clears it without a rebuild; a
// failed double click probes and rebuilds twice; with nothing chosen the paths show different
// texts and only the double click leaves the timer stopped; the placeholder is never sent on
// either path and leaves the timer stopped.
INSTANTIATE_TEST_SUITE_P(
    Paths, ViewPathTable,
    ::testing::Values(
        ViewPathCase{"DoubleClickViews", true, "Ana", false, 1, {}, 1, 1, "Ana", true},
        ViewPathCase{"ButtonViews", false, "Ana", false, 1, {}, 1, 0, "", true},
        ViewPathCase{"DoubleClickFails", true, "Ana", true, 1, {kViewFailed}, 2, 2, "Ana", true},
        ViewPathCase{"ButtonFails", false, "Ana", true, 1, {kViewFailed}, 1, 0, "", true},
        ViewPathCase{"DoubleClickNothingChosen",
                     true,
                     "",
                     false,
                     0,
                     {"Por favor selecione um outro certificado e tente novamente."},
                     0,
                     0,
                     "",
                     false},
        ViewPathCase{
            "ButtonNothingChosen", false, "", false, 0, {"Erro, por favor selecione um certificado"}, 1, 1, "", true},
        ViewPathCase{"DoubleClickPlaceholder",
                     true,
                     "Nenhum certificado encontrado.",
                     false,
                     0,
                     {},
                     0,
                     0,
                     "Nenhum certificado encontrado.",
                     false},
        ViewPathCase{"ButtonPlaceholder",
                     false,
                     "Nenhum certificado encontrado.",
                     false,
                     0,
                     {},
                     0,
                     0,
                     "Nenhum certificado encontrado.",
                     false},
        // After a reset the marker is asked for like any name.
        ViewPathCase{"ButtonAfterReset", false, "1111", false, 1, {kViewFailed}, 1, 0, "", true}),
    [](const ::testing::TestParamInfo<ViewPathCase>& p) { return std::string(p.param.name); });

// On a double click with nothing chosen the status is never set; on the button it is set before
// the box asking for a choice, compared by position in the event log.
TEST_F(TreeTest, TheStatusTextComesAfterTheTestsOnDoubleClickAndBeforeThemOnTheButton) {
    CopyText(S().selectedLabel, sizeof S().selectedLabel, "");
    ui.ClearEvents();
    ui.DoubleClickTree(Tree());
    std::vector<std::string> events = ui.Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "status: Lendo certificado do Keldar, aguarde..."), 0);

    ui.Click(main, IDC_VIEW);
    events = ui.Events();
    auto status = std::find(events.begin(), events.end(), "status: Lendo certificado do Keldar, aguarde...");
    auto box = std::find_if(events.begin(), events.end(), [](const std::string& e) {
        return e.rfind("box ", 0) == 0 && e.find("selecione um certificado") != std::string::npos;
    });
    ASSERT_NE(status, events.end());
    ASSERT_NE(box, events.end());
    EXPECT_LT(status, box);
}

// The label holds a key entry's text; the double click sends that whole text, suffix included, to
// the view.
TEST_F(TreeTest, ADoubleClickOnAKeyEntryAsksForTheWholeEntryText) {
    ClickEntry("Ana");
    ui.ClickTreeItem(Tree(), Row(0));
    CopyText(S().selectedLabel, sizeof S().selectedLabel, "Ana - Chave P\372blica");
    ui.DoubleClickTree(Tree());
    ui.WaitForWorkers();
    ui.RunPending();
    ASSERT_EQ(lib.CountOf("TokViewCertificate"), 1);
    EXPECT_EQ(lib.CallsOf("TokViewCertificate")[0].args[0], "Ana - Chave P\372blica");
}

// The first worker blocks inside the view until release is set; open tells the main thread it got
// there.
TEST_F(TreeTest, ASecondViewWorkerWhileAViewIsOpenEndsAtOnce) {
    ClickEntry("Ana");
    std::atomic<bool> release{false};
    std::atomic<bool> open{false};
    lib.onView = [&](const std::string&) {
        open = true;
        while (!release) std::this_thread::yield();
    };
    ui.DoubleClickTree(Tree());
    while (!open) std::this_thread::yield();

    // The main window stays usable meanwhile: a click chooses another entry.
    ClickEntry("Bruno");
    EXPECT_STREQ(S().selectedLabel, "Bruno");
    // A second worker finds the view claimed and ends: no view, no message, no refresh.
    auto* request = new ViewRequest{};
    CopyText(request->label, SELECTED_LABEL_SIZE, "Bruno");
    EXPECT_EQ(ViewCertificateThread(request), 0u);
    ui.RunPending();
    EXPECT_EQ(lib.CountOf("TokViewCertificate"), 1);
    EXPECT_EQ(lib.CountOf("TokCommand", TOKCMD_GET_INFO), 0);

    // Releasing the first view lets its worker finish; its posted refresh probes once, leaves a
    // timer running and frees the claim.
    release = true;
    ui.WaitForWorkers();
    ui.RunPending();
    EXPECT_EQ(lib.CountOf("TokCommand", TOKCMD_GET_INFO), 1) << "the open view's refresh";
    EXPECT_TRUE(Timer().has_value());
    EXPECT_EQ(S().viewBusy.load(), 0);
}

// The status is already set when the thread fails to start; the box reports the failure, and no
// timer runs afterwards.
TEST_F(TreeTest, AWorkerThatCannotStartSaysSoAndLeavesTheTimerStopped) {
    ClickEntry("Ana");
    ui.FailNextCreateThread();
    ui.DoubleClickTree(Tree());
    std::vector<headless::MessageBoxRecord> boxes = NewBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "CreateThread failed.");
    EXPECT_EQ(boxes[0].caption, "main");
    EXPECT_EQ(boxes[0].type, MB_OK);
    EXPECT_FALSE(Timer().has_value());
    EXPECT_EQ(Status(), "Lendo certificado do Keldar, aguarde...");
}

// Cancelling still leaves the new text in the tree; the chosen label and the token are untouched.
TEST_F(TreeTest, ARenameChangesOnlyTheTreeEvenWhenCancelled) {
    ClickEntry("Bruno");
    ui.BeginRename(Tree(), S().currentItem);
    ui.EndRename(Tree(), "Outro nome", true);
    EXPECT_EQ(TreeLines(), (Lines{"Ana", "  Ana - Chave P\372blica", "Outro nome"}));
    EXPECT_STREQ(S().selectedLabel, "Bruno");
    EXPECT_TRUE(lib.Calls().empty()) << "the token is never touched";
}

// With currentItem cleared by the rebuild, ending a rename on row 0 leaves every text as it was.
TEST_F(TreeTest, ARenameAfterARebuildAndBeforeAnyClickChangesNothing) {
    RefreshRepository();
    ProbeToken();  // enables the tree again; the rebuild forgot the chosen entry
    ui.BeginRename(Tree(), Row(0));
    ui.EndRename(Tree(), "Outro", false);
    EXPECT_EQ(TreeLines(), (Lines{"Ana", "  Ana - Chave P\372blica", "Bruno"}));
}

// Beginning a drag captures the mouse, hides the cursor and shows a drag image; the drop undoes
// each of these.
TEST_F(TreeTest, ADragHighlightsWhatIsUnderTheOffsetPointAndTheDropSelectsIt) {
    ClickEntry("Ana");
    ui.SetTreeRowHeight(36);
    ui.BeginDrag(Tree(), Row(0), POINT{5, 5});
    EXPECT_TRUE(ui.MouseCaptured());
    EXPECT_LT(ui.CursorShowCount(), 0);
    EXPECT_TRUE(ui.DragImageActive());

    // Hit-tested at (x - 20, y - 20): y = 20 + 36 lands on the second visible row.
    ui.MouseMove(main, 30, 20 + 36);
    EXPECT_EQ(ui.DropHighlight(Tree()), Row(1));
    // dragPos keeps the raw point, not the offset one used for the hit test.
    EXPECT_EQ(S().dragPos.x, 30);
    EXPECT_EQ(S().dragPos.y, 56);
    // Leaving every entry keeps the highlight where it was.
    ui.MouseMove(main, 30, 5000);
    EXPECT_EQ(ui.DropHighlight(Tree()), Row(1));

    // The drop selects the last highlighted item, the second row, even though the pointer is over
    // no entry.
    ui.LButtonUp(main, 30, 5000);
    EXPECT_EQ(ui.Selection(Tree()), Row(1));
    EXPECT_EQ(S().currentItem, Row(1));
    EXPECT_EQ(ui.DropHighlight(Tree()), nullptr);
    EXPECT_FALSE(ui.MouseCaptured());
    EXPECT_EQ(ui.CursorShowCount(), 0);
    EXPECT_FALSE(ui.DragImageActive());
    EXPECT_EQ(S().dragging, 0);
    EXPECT_STREQ(S().selectedLabel, "Ana") << "a drop does not choose";
}

// With no highlight ever set, the drop leaves nothing selected and currentItem null.
TEST_F(TreeTest, ADropWithNothingEverHighlightedClearsTheSelection) {
    ClickEntry("Ana");
    ui.BeginDrag(Tree(), Row(0), POINT{5, 5});
    ui.MouseMove(main, 30, 9000);
    ui.LButtonUp(main, 30, 9000);
    EXPECT_EQ(ui.Selection(Tree()), nullptr);
    EXPECT_EQ(S().currentItem, nullptr);
}

// Without a drag begun, move and release neither highlight nor capture.
TEST_F(TreeTest, MouseMessagesWithoutADragDoNothing) {
    ui.MouseMove(main, 30, 40);
    ui.LButtonUp(main, 30, 40);
    EXPECT_EQ(ui.DropHighlight(Tree()), nullptr);
    EXPECT_FALSE(ui.MouseCaptured());
}

}  // namespace
