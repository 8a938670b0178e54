// SPDX-License-Identifier: Apache-2.0
// Importing X.509 certificate files: the batch named in "keldar.ini" beside the program,
// the files chosen in the file dialog, and how a file-list text is split into paths.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "commands/Commands.h"
#include "tests/support/ClientFixture.h"
#include "tests/support/OddFiles.h"

namespace {

const char kImporting[] = "Aguarde, importando o certificado para o Keldar...";
const char kNotice[] = "Aviso, est\341 oper\347\343o deve levar alguns segundos, pressione (OK) para prosseguir.";
const char kImportFailed[] =
    "Erro ao importar certificado para o Keldar, verfique se o certificado \351 X.509 e codificado por DER";

const Box kNoticeBox{kNotice, "Keldar", MB_OK};
const Box kFailedBox{kImportFailed, "Erro", MB_OK | MB_ICONERROR};

// The program "lives" in a directory of its own, where a test may write "keldar.ini";
// the user's settings folder is "config" beside it (Linux reads "keldar.ini" there first).
// Logged in, idle, with no certificate on the token.
class ImportCertificateTest : public ClientTest {
protected:
    // Every test starts from a fresh private directory, so a keldar.ini written by one test can
    // never be read by another, and the program's path is set inside it before the client starts.
    void SetUp() override {
        ClientTest::SetUp();
        char pattern[] = "/tmp/keldar-import-XXXXXX";
        // mkdtemp replaces the XXXXXX in the buffer in place, so m_dir takes the created
        // directory's name only after this check has passed.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        ui.SetModulePath(m_dir + "/keldar-cliente");
#ifndef _WIN32
        // The previous XDG_CONFIG_HOME is saved so that TearDown can put it back, or unset it if
        // it was absent; otherwise the redirection to m_dir/config would leak into later tests in
        // the same process.
        const char* config = std::getenv("XDG_CONFIG_HOME");
        m_savedConfig = config != nullptr ? std::optional<std::string>(config) : std::nullopt;
        setenv("XDG_CONFIG_HOME", (m_dir + "/config").c_str(), 1);
#endif
        StartLoggedIn("1234");
        ui.AdvanceTime(1000);
        // Clearing after login means every expectation that follows sees only the calls, boxes and
        // events caused by the command under test.
        Idle();
    }
    void TearDown() override {
        // The client is torn down before the directory is removed, and the error_code overload
        // keeps a failed removal from throwing out of TearDown.
        ClientTest::TearDown();
#ifndef _WIN32
        if (m_savedConfig)
            setenv("XDG_CONFIG_HOME", m_savedConfig->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
#endif
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    void Idle() {
        // Clears the recorded library calls, takes and drops the pending message boxes, and clears
        // the UI events, in that order, so that the next command starts from empty records.
        lib.ClearCalls();
        NewBoxes();
        ui.ClearEvents();
    }
    void WriteIni(const std::string& text) { std::ofstream(m_dir + "/keldar.ini") << text; }
    Lines ImportedPaths() {
        Lines paths;
        // The first argument of each recorded import call is the path handed to the library, kept
        // in call order so duplicates and order both count.
        for (const FakeCall& call : lib.CallsOf("TokImportCertificate")) paths.push_back(call.args[0]);
        return paths;
    }
    // The notice box is answered, remembering how many imports had been made before it.
    void ExpectNoticeBeforeAnyImport() {
        // Checking the count inside the handler proves ordering: at the moment the notice is
        // answered, no import call has been recorded yet and the status already shows the
        // importing text.
        ui.OnMessageBox([this](const headless::MessageBoxRecord& box) {
            EXPECT_EQ(box.text, kNotice);
            EXPECT_EQ(lib.CountOf("TokImportCertificate"), 0) << "the notice comes before the imports";
            EXPECT_EQ(Status(), kImporting);
            return IDOK;
        });
    }
    // A file dialog that must not open while a batch is configured.
    void RefuseFileDialog() {
        // Returning false answers the dialog as cancelled, so a wrong opening both fails the test
        // and ends the command without imports.
        ui.OnFileDialog([](OPENFILENAMEA&) {
            ADD_FAILURE() << "the file dialog opened although a batch is configured";
            return false;
        });
    }

    std::string m_dir;
    std::optional<std::string> m_savedConfig;
};

// ---- the file-list text --------------------------------------------------------------

struct ListCase {
    const char* name;
    std::string fileList;
    Lines paths;
};

// Each row of ListCase runs with the full logged-in fixture, and GetParam gives the current row.
class FileListTable : public ImportCertificateTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(FileListTable, IsSplitIntoThesePathsWithOneErrorBoxPerFailure) {
    const ListCase& c = GetParam();
    // No file in these rows is importable, so each path produced yields one error box; the
    // expected box list is therefore paths.size() copies of kFailedBox.
    ImportCertificateList(c.fileList.c_str());
    EXPECT_EQ(ImportedPaths(), c.paths);
    EXPECT_EQ(Simplified(NewBoxes()), std::vector<Box>(c.paths.size(), kFailedBox));
}

// The rows pin down the splitting: a text with no space is one path; otherwise the part before the
// first space is the directory, and each name runs to three characters past its first dot, after
// which one character is skipped. For example "/certs a.cert b.cer" gives "a.cer", skips "t", and
// the next name starts at " b.cer". Likewise "a.b.cer c.cer" gives "a.b.c", skips "e" and leaves
// "r c.cer".
INSTANTIATE_TEST_SUITE_P(
    Lists, FileListTable,
    ::testing::Values(ListCase{"SinglePath", "/certs/a.cer", {"/certs/a.cer"}},
                      ListCase{"DirectoryAndTwoNames", "/certs a.cer b.cer", {"/certs/a.cer", "/certs/b.cer"}},
                      ListCase{"RootDirectory", "/ a.cer b.cer", {"/a.cer", "/b.cer"}},
                      ListCase{
                          "DirectoryEndingWithTheSeparator", "/certs/ a.cer b.cer", {"/certs/a.cer", "/certs/b.cer"}},
                      ListCase{"DotsInTheDirectoryDoNotMatter", "/my.dir a.cer", {"/my.dir/a.cer"}},
                      ListCase{"ADotlessRestIsIgnored", "/certs a.cer b", {"/certs/a.cer"}},
                      ListCase{"NoDotImportsNothing", "/certs abc", {}},
                      ListCase{"CaseIsKept", "/Certs Ana.CER", {"/Certs/Ana.CER"}},
                      ListCase{"FourLetterExtension", "/certs a.cert b.cer", {"/certs/a.cer", "/certs/ b.cer"}},
                      ListCase{"TwoDotsInAName", "/certs a.b.cer c.cer", {"/certs/a.b.c", "/certs/r c.cer"}},
                      ListCase{"ANameWithoutADotBeforeTheLast", "/certs a b.cer", {"/certs/a b.cer"}},
                      ListCase{"TwoSpacesBetweenNames", "/certs a.cer  b.cer", {"/certs/a.cer", "/certs/ b.cer"}},
                      ListCase{"TwoLetterExtension", "/certs a.ce", {"/certs/a.ce"}},
                      ListCase{"TwoLetterExtensionThenAName", "/certs a.ce bb.cer", {"/certs/a.ce ", "/certs/b.cer"}},
                      ListCase{"ASinglePathWithASpaceIsSplitLikeAList", "/my certs/a.cer", {"/my/certs/a.cer"}},
                      ListCase{"ABatchPathWithASpace", "/my certs/ a.cer", {"/my/certs/ a.cer"}}),
    [](const auto& row) { return std::string(row.param.name); });

// Only a.cer and c.cer can be imported here; b.cer is still attempted in its place in the order,
// and its failure does not stop c.cer.
TEST_F(ImportCertificateTest, AFailedFileBetweenTwoGoodOnesGetsOneBoxAndTheOthersAreImported) {
    lib.token.importableFiles = {{"/certs/a.cer", "Ana"}, {"/certs/c.cer", "Carla"}};
    ImportCertificateList("/certs a.cer b.cer c.cer");
    EXPECT_EQ(ImportedPaths(), (Lines{"/certs/a.cer", "/certs/b.cer", "/certs/c.cer"}));
    EXPECT_EQ(Simplified(NewBoxes()), (std::vector<Box>{kFailedBox}));
    EXPECT_EQ(lib.token.certificates, (Lines{"Ana", "Carla"}));
}

// ---- the batch in "keldar.ini" ---------------------------------------------------------

TEST_F(ImportCertificateTest, AConfiguredBatchIsImportedOnEveryPressWithoutTheDialog) {
    // Path and Files make up the batch: each name in Files is joined to Path with a separator,
    // exactly as in the file-list splitting.
    WriteIni("[Cert]\nPath=" + m_dir + "/certs\nFiles=Ana.CER b.cer\n");
    lib.token.importableFiles = {{m_dir + "/certs/Ana.CER", "Ana"}};
    RefuseFileDialog();
    // Two presses show that the batch is read again on each press and that nothing left by the
    // first press changes the second.
    for (int press = 0; press < 2; ++press) {
        ExpectNoticeBeforeAnyImport();
        ui.Click(main, IDC_IMPORT_CER);
        EXPECT_EQ(ImportedPaths(), (Lines{m_dir + "/certs/Ana.CER", m_dir + "/certs/b.cer"}))
            << "batch names keep their case";
        EXPECT_EQ(Simplified(NewBoxes()), (std::vector<Box>{kNoticeBox, kFailedBox}));
        // Both imports come first, then one probe and one tree rebuild. The rebuild is why "Ana"
        // appears in the tree after the loop.
        EXPECT_EQ(CallTrace(), (Lines{"TokImportCertificate", "TokImportCertificate", "probe", "rebuild"}))
            << "the closing probe rebuilds the tree";
        EXPECT_EQ(S().refreshPending, 0);
        // After the closing probe the refresh timer runs again, here at 2000.
        EXPECT_EQ(Timer(), 2000u);
        Idle();
    }
    EXPECT_TRUE(Contains(TreeLines(), "Ana"));
}

// A keldar.ini in the user's settings folder is the one read; the program's is read only
// when there is none, so a user's empty one turns the batch off.
TEST_F(ImportCertificateTest, TheBatchInTheUsersSettingsFolderComesBeforeTheProgramsOne) {
    WriteIni("[Cert]\nPath=/old\nFiles=a.cer\n");
    // With XDG_CONFIG_HOME pointing at m_dir/config, the user's file is looked for in its
    // keldar-cliente subfolder.
    std::filesystem::create_directories(m_dir + "/config/keldar-cliente");
    const std::string userIni = m_dir + "/config/keldar-cliente/keldar.ini";
    std::ofstream(userIni) << "[Cert]\nPath=/new\nFiles=b.cer\n";
    // One answer for the one dialog the second press opens (the backend answers dialogs
    // in the order the answers were given).
    bool dialogShown = false;
    // The comma operator sets the flag and then returns false, so the dialog counts as cancelled.
    ui.OnFileDialog([&](OPENFILENAMEA&) { return dialogShown = true, false; });
    ui.Click(main, IDC_IMPORT_CER);
    EXPECT_EQ(ImportedPaths(), (Lines{"/new/b.cer"}));
    EXPECT_FALSE(dialogShown) << "the user's batch is imported without the dialog";
    Idle();

    // This overwrites the user's file with a comment only. Since it exists, the program's /old
    // batch is not read, so the second press falls through to the dialog and imports nothing.
    std::ofstream(userIni) << "; no batch\n";
    ui.Click(main, IDC_IMPORT_CER);
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(ImportedPaths().empty());
}

TEST_F(ImportCertificateTest, ABatchWithoutAnyDottedNameShowsTheNoticeImportsNothingAndStillProbes) {
    // "abc" has no dot, so no name comes out of the split, yet the batch counts as configured: the
    // notice is shown, the dialog is not opened, and the probe still runs.
    WriteIni("[Cert]\nPath=/certs\nFiles=abc\n");
    RefuseFileDialog();
    ui.Click(main, IDC_IMPORT_CER);
    EXPECT_TRUE(ImportedPaths().empty());
    EXPECT_EQ(Simplified(NewBoxes()), (std::vector<Box>{kNoticeBox}));
    EXPECT_TRUE(Contains(ui.TextHistory(main, IDC_STATUS), kImporting));
    EXPECT_EQ(CallTrace(), (Lines{"probe", "rebuild"})) << "the probe runs with the flag set";
}

TEST_F(ImportCertificateTest, ABatchTextLongerThan259CharactersIsCutAndTheCutNameImportedAsCut) {
    // "/b", a space and the names make 260 characters: the last one is cut away.
    std::string longName = std::string(247, 'x') + ".cer";
    WriteIni("[Cert]\nPath=/b\nFiles=a.cer " + longName + "\n");
    RefuseFileDialog();
    ui.Click(main, IDC_IMPORT_CER);
    EXPECT_EQ(ImportedPaths(), (Lines{"/b/a.cer", "/b/" + std::string(247, 'x') + ".ce"}));
}

struct NoBatchCase {
    const char* name;
    const char* ini;  // nullptr: no file at all
};

class NoBatchTable : public ImportCertificateTest, public ::testing::WithParamInterface<NoBatchCase> {};

TEST_P(NoBatchTable, TheDialogIsShownAndACancelEndsTheCommandAtOnce) {
    const NoBatchCase& c = GetParam();
    // A null ini row writes no file at all; the other rows each lack a usable section, Path or
    // Files value.
    if (c.ini != nullptr) WriteIni(c.ini);
    bool shown = false;
    ui.OnFileDialog([&](OPENFILENAMEA&) {
        shown = true;
        return false;
    });
    ui.Click(main, IDC_IMPORT_CER);
    EXPECT_TRUE(shown);
    // A cancel leaves the library untouched: no import and also no probe, unlike the empty batch
    // above.
    EXPECT_TRUE(lib.Calls().empty()) << "nothing imported, no probe";
    EXPECT_TRUE(NewBoxes().empty());
    EXPECT_FALSE(Contains(ui.TextHistory(main, IDC_STATUS), kImporting));
    EXPECT_EQ(S().refreshPending, 0);
    EXPECT_EQ(Timer(), std::nullopt) << "the timer stays stopped until the next command that probes";
}

INSTANTIATE_TEST_SUITE_P(Inis, NoBatchTable,
                         ::testing::Values(NoBatchCase{"NoFile", nullptr},
                                           NoBatchCase{"NoSection", "[Other]\nPath=/certs\nFiles=a.cer\n"},
                                           NoBatchCase{"PathEmpty", "[Cert]\nPath=\nFiles=a.cer\n"},
                                           NoBatchCase{"FilesEmpty", "[Cert]\nPath=/certs\n"},
                                           NoBatchCase{"FilesMissingValue", "[Cert]\nPath=/certs\nFiles=\n"}),
                         [](const auto& row) { return std::string(row.param.name); });

// Each kind in kOddFiles is placed at the program's keldar.ini path to test an entry that is not a
// plain readable file.
class OddBatchFileTable : public ImportCertificateTest, public ::testing::WithParamInterface<OddFile> {};

TEST_P(OddBatchFileTable, IsRefusedWithABoxAndNothingIsImported) {
    MakeOddFile(m_dir + "/keldar.ini", GetParam());
    bool dialogShown = false;
    ui.OnFileDialog([&](OPENFILENAMEA&) { return dialogShown = true, false; });
    ui.Click(main, IDC_IMPORT_CER);
    // The refusal is reported in one error box, and the command then stops without opening the
    // dialog.
    EXPECT_EQ(Simplified(NewBoxes()),
              (std::vector<Box>{{"O arquivo keldar.ini n\343o \351 um arquivo comum e n\343o foi lido.", "Erro",
                                 MB_OK | MB_ICONERROR}}));
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(lib.CountOf("TokImportCertificate"), 0);
    // Although nothing is imported, the refresh timer is running after the refusal.
    EXPECT_TRUE(Timer().has_value()) << "the window goes on probing";
}

INSTANTIATE_TEST_SUITE_P(Kinds, OddBatchFileTable, ::testing::ValuesIn(kOddFiles),
                         [](const auto& row) { return std::string(OddFileName(row.param)); });

// ---- the file dialog -------------------------------------------------------------------

TEST_F(ImportCertificateTest, TheDialogOffersCerFilesSeveralAtOnceWithNoNameProposed) {
    ui.OnFileDialog([&](OPENFILENAMEA& r) {
        EXPECT_EQ(r.lStructSize, 76u);
        EXPECT_EQ(r.hwndOwner, main);
        EXPECT_EQ(r.hInstance, nullptr);
        // The filter holds embedded NULs, so it is compared as 16 raw bytes; a plain C string
        // would stop at the first NUL.
        EXPECT_EQ(r.lpstrFilter != nullptr ? std::string(r.lpstrFilter, 16) : std::string(),
                  std::string("*.cer\0*.cer\0*\0\0", 16));
        EXPECT_EQ(r.nFilterIndex, 1u);
        EXPECT_EQ(r.lpstrCustomFilter, nullptr);
        EXPECT_STREQ(r.lpstrFile != nullptr ? r.lpstrFile : "<none>", "");
        EXPECT_EQ(r.nMaxFile, 260u);
        EXPECT_EQ(r.lpstrFileTitle, nullptr);
        EXPECT_EQ(r.nMaxFileTitle, 0u);
        EXPECT_EQ(r.lpstrInitialDir, nullptr);
        EXPECT_EQ(r.lpstrTitle, nullptr);
        // Multi-selection is the only flag set, and the separate path list must be supplied for it
        // to fill.
        EXPECT_EQ(r.Flags, OFN_ALLOWMULTISELECT);
        EXPECT_NE(r.lpSelectedPaths, nullptr);
        return false;
    });
    ui.Click(main, IDC_IMPORT_CER);
}

TEST_F(ImportCertificateTest, ChosenFilesAreImportedOnePathEachWithTheirCaseAndSpaces) {
    const Lines chosen = {"/home/ana/My Certs/Ana.CER", "/home/ana/My Certs/b c.cer", "/home/ana/My Certs/carla.cer"};
    lib.token.importableFiles = {{chosen[0], "Ana"}, {chosen[2], "Carla"}};
    ui.OnFileDialog([&](OPENFILENAMEA& r) {
        // The file-list text holds short, space-split names that would split into other paths;
        // since the expected imports equal chosen, the separate path list is what gets used when
        // it is filled.
        CopyText(r.lpstrFile, static_cast<int>(r.nMaxFile), "/home/ana/MYCERT~1 ANA.CER BC~1.CER CARLA.CER");
        for (const std::string& path : chosen)
            CopyText(r.lpSelectedPaths->paths[r.lpSelectedPaths->count++], PathList::kMaxPath, path.c_str());
        return true;
    });
    ExpectNoticeBeforeAnyImport();
    ui.Click(main, IDC_IMPORT_CER);

    EXPECT_EQ(ImportedPaths(), chosen);
    EXPECT_EQ(Simplified(NewBoxes()), (std::vector<Box>{kNoticeBox, kFailedBox}));
    EXPECT_EQ(CallTrace(),
              (Lines{"TokImportCertificate", "TokImportCertificate", "TokImportCertificate", "probe", "rebuild"}));
    EXPECT_TRUE(Contains(TreeLines(), "Ana"));
    EXPECT_TRUE(Contains(TreeLines(), "Carla"));
    EXPECT_EQ(Status(), "Keldar conectado no slot: 0");
    EXPECT_EQ(Timer(), 2000u);
    // After the command ends, the shared record must not keep pointing at the command's path list.
    EXPECT_EQ(S().openFile.lpSelectedPaths, nullptr) << "the record keeps no pointer into the finished command";
}

struct DialogTextCase {
    const char* name;
    std::string returned;
    Lines paths;
};

class DialogTextTable : public ImportCertificateTest, public ::testing::WithParamInterface<DialogTextCase> {};

// A backend that hands out only the file-list text: its splitting applies, without
// lowering any letter.
TEST_P(DialogTextTable, WithoutSeparatePathsTheReturnedTextIsSplit) {
    const DialogTextCase& c = GetParam();
    ui.OnFileDialog([&](OPENFILENAMEA& r) {
        // Only the file-list text is filled here and the separate list stays empty, so the text is
        // split by the file-list rules above.
        CopyText(r.lpstrFile, static_cast<int>(r.nMaxFile), c.returned.c_str());
        return true;
    });
    ui.Click(main, IDC_IMPORT_CER);
    EXPECT_EQ(ImportedPaths(), c.paths);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DialogTextTable,
    ::testing::Values(DialogTextCase{"OneFile", "/certs/Ana.CER", {"/certs/Ana.CER"}},
                      DialogTextCase{"SeveralFiles", "/certs Ana.CER b.cer", {"/certs/Ana.CER", "/certs/b.cer"}}),
    [](const auto& row) { return std::string(row.param.name); });

// The notice box is shown while the certificate command is still running, so a click handled
// inside it runs a second command on top of the first.
TEST_F(ImportCertificateTest, ACommandStartedWhileTheNoticeIsOpenCannotChangeTheList) {
    ui.OnFileDialog([](OPENFILENAMEA& r) {
        CopyText(r.lpstrFile, static_cast<int>(r.nMaxFile), "/certs a.cer b.cer");
        return true;
    });
    // While the notice is open the person starts a PKCS#12 import, whose file dialog
    // reuses the same record, and gives it up in its dialog.
    ui.OnMessageBox([this](const headless::MessageBoxRecord&) {
        // The PKCS#12 command opens its own file dialog, which takes the next file-dialog answer
        // given below and writes "/other/x.pfx" into the shared buffer.
        ui.Click(main, IDC_IMPORT_PKCS12);
        return IDOK;
    });
    ui.OnFileDialog([](OPENFILENAMEA& r) {
        CopyText(r.lpstrFile, static_cast<int>(r.nMaxFile), "/other/x.pfx");
        return true;
    });
    // Escape closes the PKCS#12 dialog, so no PKCS#12 import is made, as the final check confirms.
    ui.OnDialog(IDD_PKCS12, [this](HWND d) { ui.PressEscape(d); });
    ui.Click(main, IDC_IMPORT_CER);
    // The certificate import still uses the list it had before the notice, unchanged by the text
    // the PKCS#12 dialog wrote.
    EXPECT_EQ(ImportedPaths(), (Lines{"/certs/a.cer", "/certs/b.cer"}));
    EXPECT_EQ(lib.CountOf("TokImportPkcs12"), 0);
}

}  // namespace
