// SPDX-License-Identifier: Apache-2.0
// Importing a PKCS#12 file: choosing it, typing its password and a name for the token,
// the import with the cached PIN, and what is left of the password afterwards.
#include <algorithm>

#include "commands/Commands.h"
#include "tests/support/ClientFixture.h"

namespace {

// Status text set before the import starts. The progress lines in ProgressTable are this same text
// with " (done de total)" appended, so changing it changes every expected status there.
const char kImporting[] = "Aguarde, importando o certificado para o Keldar...";
// Text of the MB_OK notice that each confirmed dialog shows first. The handler registered with
// ui.OnMessageBox runs while this box is open, before TokImportPkcs12 is called.
const char kNotice[] = "Aviso, est\341 oper\347\343o deve levar alguns segundos, pressione (OK) para prosseguir.";
const char kImportFailed[] = "Erro ao importar certificado para o Keldar";
const char kNameMissing[] = "Por favor, selecione um nome para o certificado no dispositivo.";
const char kFile[] = "/certs/ana.pfx";

// Tests compare boxes after Simplified, so the text, the caption and the flags must all match this
// notice exactly.
const Box kNoticeBox{kNotice, "Keldar", MB_OK};

// Checks all P12_FIELD_SIZE bytes of the shared password buffer, not just the first one. A buffer
// cleared only at index 0 would still fail.
bool PasswordWiped() {
    const char* password = Session().p12Password;
    return std::all_of(password, password + P12_FIELD_SIZE, [](char c) { return c == '\0'; });
}

// Logged in with "1234" and idle; the token takes kFile with the password "s3cret".
class ImportPkcs12Test : public ClientTest {
protected:
    // The token is configured before StartLoggedIn so the login and its refresh see the importable
    // file. AdvanceTime(1000) lets the tick after the login run. The three clears that follow
    // leave each test with only the calls, boxes and events its own click causes.
    void SetUp() override {
        ClientTest::SetUp();
        lib.token.importableFiles = {{kFile, "from-file"}};
        lib.token.pkcs12Password = "s3cret";
        StartLoggedIn("1234");
        ui.AdvanceTime(1000);
        lib.ClearCalls();
        NewBoxes();
        ui.ClearEvents();
    }
    // Registers an answer for the next file dialog. CopyText is bounded by nMaxFile, and returning
    // true stands for the person pressing Open. When ChooseFile is called twice, the two-dialog
    // test relies on the answers being used in the order they were registered.
    void ChooseFile(const std::string& path) {
        ui.OnFileDialog([path](OPENFILENAMEA& r) {
            CopyText(r.lpstrFile, static_cast<int>(r.nMaxFile), path.c_str());
            return true;
        });
    }
    // Types password and name and presses OK.
    void FillIn(const std::string& password, const std::string& name) {
        // Captures password and name by value, so the handler still holds them when the dialog
        // opens later, during the click on the main window.
        ui.OnDialog(IDD_PKCS12, [this, password, name](HWND d) {
            ui.Type(d, IDC_P12_PASSPHRASE, password);
            ui.Type(d, IDC_P12_NAME, name);
            ui.Click(d, IDC_P12_OK);
        });
    }
    // Fails the test unless exactly one import was recorded. With none it returns a default
    // FakeCall, so callers that index args should assert the size first, as FieldTable does.
    FakeCall TheImport() {
        std::vector<FakeCall> imports = lib.CallsOf("TokImportPkcs12");
        EXPECT_EQ(imports.size(), 1u);
        return imports.empty() ? FakeCall{} : imports[0];
    }
};

// Checks each field of OPENFILENAMEA that the command sets before showing the dialog. Returning
// false stands for Cancel, after which the PKCS#12 dialog must not open, the token must not be
// called, no box may appear and the probe timer must stay stopped.
TEST_F(ImportPkcs12Test, TheFileDialogAsksForOneExistingFileAndACancelEndsEverything) {
    ui.OnFileDialog([&](OPENFILENAMEA& r) {
        EXPECT_EQ(r.lStructSize, 76u);
        EXPECT_EQ(r.hwndOwner, main);
        // The filter is compared over 25 bytes because it holds embedded NULs. That is two
        // description/pattern pairs of 6 bytes each, 24 bytes, plus the final terminating NUL. A
        // std::string built from the bare pointer would stop at the first NUL.
        EXPECT_EQ(r.lpstrFilter != nullptr ? std::string(r.lpstrFilter, 25) : std::string(),
                  std::string("*.pfx\0*.pfx\0*.p12\0*.p12\0\0", 25));
        EXPECT_EQ(r.nFilterIndex, 1u);
        EXPECT_STREQ(r.lpstrFile != nullptr ? r.lpstrFile : "<none>", "");
        EXPECT_EQ(r.nMaxFile, 260u);
        EXPECT_EQ(r.Flags, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
        EXPECT_EQ(r.lpSelectedPaths, nullptr);
        EXPECT_EQ(r.lpstrTitle, nullptr);
        EXPECT_EQ(r.lpstrInitialDir, nullptr);
        return false;
    });
    ui.Click(main, IDC_IMPORT_PKCS12);
    EXPECT_FALSE(Contains(ui.Events(), "dialog 149 open"));
    EXPECT_TRUE(lib.Calls().empty());
    EXPECT_TRUE(NewBoxes().empty());
    EXPECT_EQ(Timer(), std::nullopt) << "no probe: the timer stays stopped";
}

TEST_F(ImportPkcs12Test, ASuccessfulImportRebuildsTheTreeSilentlyAndWipesThePassword) {
    ChooseFile(kFile);
    ui.OnDialog(IDD_PKCS12, [this](HWND d) {
        EXPECT_EQ(ui.Text(d, IDC_P12_PASSPHRASE), "");
        EXPECT_EQ(ui.Text(d, IDC_P12_NAME), "");
        ui.Type(d, IDC_P12_PASSPHRASE, "s3cret");
        ui.Type(d, IDC_P12_NAME, "Ana");
        ui.Click(d, IDC_P12_OK);
    });
    // Runs while the notice is open. At that point the import has not been called, the status
    // already reads kImporting, and the shared password buffer is already empty.
    ui.OnMessageBox([this](const headless::MessageBoxRecord&) {
        EXPECT_EQ(lib.CountOf("TokImportPkcs12"), 0) << "the notice comes before the import";
        EXPECT_EQ(Status(), kImporting);
        EXPECT_TRUE(PasswordWiped()) << "the command holds its own copy while the notice is open";
        return IDOK;
    });
    ui.Click(main, IDC_IMPORT_PKCS12);

    FakeCall call = TheImport();
    // The arguments are the file, the cached login PIN "1234", then the typed password and name.
    // One length is recorded, 4, which matches the cached PIN "1234".
    EXPECT_EQ(call.args, (Lines{kFile, "1234", "s3cret", "Ana"}));
    EXPECT_EQ(call.lengths, (std::vector<int>{4}));
    EXPECT_EQ(Simplified(NewBoxes()), (std::vector<Box>{kNoticeBox})) << "no success message";
    // Pause, probe, rebuild, pause, the flag, a probe that rebuilds, a rebuild.
    EXPECT_EQ(CallTrace(), (Lines{"TokImportPkcs12", "probe", "rebuild", "probe", "rebuild", "rebuild"}));
    Lines events = ui.Events();
    // The two "sleep 100" events are the two pauses in the trace above.
    EXPECT_EQ(std::count(events.begin(), events.end(), "sleep 100"), 2);
    // The tree is labelled with the name typed in the dialog ("Ana"), not with the label the file
    // carries ("from-file").
    EXPECT_EQ(TreeLines(), (Lines{"Ana", "  Ana - Chave P\372blica", "  Ana - Chave Privada"}));
    EXPECT_TRUE(Contains(ui.Events(), "dialog 149 end 1079"));
    EXPECT_TRUE(PasswordWiped());
    EXPECT_STREQ(S().p12Name, "Ana") << "the name stays until the dialog opens again";
}

// One row per file shape. The token is told how many authorities are in the certificate's chain
// and how many others are outside it.
struct ProgressCase {
    const char* name;
    // Chain authorities add to the number of objects counted on the status line. Other authorities
    // only change the box shown after the notice.
    int chainAuthorities;
    int otherAuthorities;
    std::vector<Box> boxes;  // after the notice
};

class ProgressTable : public ImportPkcs12Test, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressTable, TheStatusLineCountsTheObjectsStoredAndTheAuthoritiesLeftOutAreTold) {
    const ProgressCase& c = GetParam();
    lib.token.pkcs12ChainAuthorities = c.chainAuthorities;
    lib.token.pkcs12OtherAuthorities = c.otherAuthorities;
    ChooseFile(kFile);
    FillIn("s3cret", "Ana");
    ui.Click(main, IDC_IMPORT_PKCS12);

    Lines statuses;
    // rfind with position 0 is a starts-with test. substr(8) drops the 8 characters of "status: ".
    for (const std::string& event : ui.Events())
        if (event.rfind("status: ", 0) == 0) statuses.push_back(event.substr(8));
    // Example: with chainAuthorities 2 there are 5 objects. The expected lines are plain
    // kImporting, then "(0 de 5)" through "(5 de 5)", 7 lines in all.
    const int objects = 3 + c.chainAuthorities;
    Lines expected = {kImporting};
    for (int done = 0; done <= objects; ++done)
        expected.push_back(std::string(kImporting) + " (" + std::to_string(done) + " de " + std::to_string(objects) +
                           ")");
    // The ASSERT keeps begin() + size within range. Later statuses, such as the one from the
    // closing probe, are allowed after the counted ones.
    ASSERT_GE(statuses.size(), expected.size());
    EXPECT_EQ(Lines(statuses.begin(), statuses.begin() + static_cast<long>(expected.size())), expected);
    EXPECT_EQ(Status(), "Keldar conectado no slot: 0") << "the closing probe replaces the count";
    std::vector<Box> boxes = {kNoticeBox};
    boxes.insert(boxes.end(), c.boxes.begin(), c.boxes.end());
    EXPECT_EQ(Simplified(NewBoxes()), boxes);
    EXPECT_EQ(TreeLines(), (Lines{"Ana", "  Ana - Chave P\372blica", "  Ana - Chave Privada"}));
}

const char kCaptionInformation[] = "Informa\347\343o";

// The rows cover no extra box, the singular message for exactly 1 other authority, and the plural
// message for 998. The row's name becomes the test name's suffix.
INSTANTIATE_TEST_SUITE_P(
    Files, ProgressTable,
    ::testing::Values(ProgressCase{"OnlyItsChain", 2, 0, {}},
                      ProgressCase{"OneOtherAuthority",
                                   0,
                                   1,
                                   {{"O certificado foi importado. O arquivo trazia tamb\351m 1 certificado de outra "
                                     "autoridade, fora da cadeia do seu certificado, que n\343o foi gravado no Keldar.",
                                     kCaptionInformation, MB_OK | MB_ICONINFORMATION}}},
                      ProgressCase{"ManyOtherAuthorities",
                                   1,
                                   998,
                                   {{"O certificado foi importado. O arquivo trazia tamb\351m 998 certificados de "
                                     "outras autoridades, fora da cadeia do seu certificado, que n\343o foram gravados "
                                     "no Keldar.",
                                     kCaptionInformation, MB_OK | MB_ICONINFORMATION}}}),
    [](const ::testing::TestParamInfo<ProgressCase>& tested) { return std::string(tested.param.name); });

// The password is typed into the dialog. forced, when nonzero, overrides the result of
// TokImportPkcs12 through ForceResult.
struct FailureCase {
    const char* name;
    std::string password;
    int forced;  // 0: the token's own answer
};

class FailureTable : public ImportPkcs12Test, public ::testing::WithParamInterface<FailureCase> {};

// Any failure shows the notice, then exactly one error box. The refresh still runs afterwards, and
// the password is wiped all the same.
TEST_P(FailureTable, OneErrorBoxThenTheRefreshAndThePasswordIsWiped) {
    const FailureCase& c = GetParam();
    if (c.forced != 0) lib.ForceResult("TokImportPkcs12", c.forced);
    ChooseFile(kFile);
    FillIn(c.password, "Ana");
    ui.Click(main, IDC_IMPORT_PKCS12);

    EXPECT_EQ(Simplified(NewBoxes()), (std::vector<Box>{kNoticeBox, {kImportFailed, "Erro", MB_OK | MB_ICONERROR}}));
    // A success ends with one more "rebuild" than this; here the trace stops after the second
    // probe's rebuild.
    EXPECT_EQ(CallTrace(), (Lines{"TokImportPkcs12", "probe", "rebuild", "probe", "rebuild"}));
    EXPECT_EQ(S().refreshPending, 0) << "the flag keeps its value";
    EXPECT_FALSE(Contains(TreeLines(), "Ana"));
    EXPECT_TRUE(PasswordWiped());
}

// WrongPassword lets the token reject "guess" against its configured "s3cret". LibraryFailure
// types the right password but forces TOK_ERR_SESSION.
INSTANTIATE_TEST_SUITE_P(Failures, FailureTable,
                         ::testing::Values(FailureCase{"WrongPassword", "guess", 0},
                                           FailureCase{"LibraryFailure", "s3cret", TOK_ERR_SESSION}),
                         [](const auto& row) { return std::string(row.param.name); });

// OK with an empty name shows kNameMissing and keeps the dialog open. While it stays open, the
// shared buffer still holds the typed password. Escape then wipes the password, empties the name
// and imports nothing.
TEST_F(ImportPkcs12Test, AnOkWithoutANameKeepsTheDialogAndACancelThenEmptiesBothFields) {
    ChooseFile(kFile);
    ui.OnDialog(IDD_PKCS12, [this](HWND d) {
        ui.Type(d, IDC_P12_PASSPHRASE, "s3cret");
        ui.PressEnter(d);
        EXPECT_EQ(Simplified(NewBoxes()), (std::vector<Box>{{kNameMissing, "Keldar", MB_OK}}));
        EXPECT_EQ(ui.FindDialog(IDD_PKCS12), d);
        EXPECT_EQ(ui.Text(d, IDC_P12_PASSPHRASE), "s3cret") << "the dialog keeps what was typed";
        EXPECT_STREQ(S().p12Password, "s3cret");
        ui.PressEscape(d);
    });
    ui.Click(main, IDC_IMPORT_PKCS12);

    EXPECT_TRUE(PasswordWiped());
    EXPECT_STREQ(S().p12Name, "");
    EXPECT_EQ(lib.CountOf("TokImportPkcs12"), 0);
    EXPECT_TRUE(NewBoxes().empty()) << "no message for a cancel";
    // A cancel in this dialog still runs two probe-and-rebuild pairs, but no import.
    EXPECT_EQ(CallTrace(), (Lines{"probe", "rebuild", "probe", "rebuild"}));
    EXPECT_TRUE(Contains(ui.Events(), "dialog 149 end 2"));
    EXPECT_EQ(Timer(), 1000u) << "the last rebuild, with the PIN cached, arms the timer";
}

struct FieldCase {
    const char* name;
    std::string typedPassword;
    std::string typedName;
    std::string password;
    std::string nameOnToken;
};

class FieldTable : public ImportPkcs12Test, public ::testing::WithParamInterface<FieldCase> {};

// Each field read from the dialog is cut to 29 characters before it reaches the token.
TEST_P(FieldTable, WhatIsReadFromTheFieldsIsCutTo29Characters) {
    const FieldCase& c = GetParam();
    ChooseFile(kFile);
    FillIn(c.typedPassword, c.typedName);
    ui.Click(main, IDC_IMPORT_PKCS12);
    FakeCall call = TheImport();
    ASSERT_EQ(call.args.size(), 4u);
    EXPECT_EQ(call.args[2], c.password);
    EXPECT_EQ(call.args[3], c.nameOnToken);
}

// 40 typed characters arrive as 29. An empty password is passed on as it is, since OK checks only
// the name.
INSTANTIATE_TEST_SUITE_P(
    Fields, FieldTable,
    ::testing::Values(FieldCase{"LongName", "s3cret", std::string(40, 'N'), "s3cret", std::string(29, 'N')},
                      FieldCase{"LongPassword", std::string(40, 'p'), "Ana", std::string(29, 'p'), "Ana"},
                      FieldCase{"EmptyPassword", "", "Ana", "", "Ana"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ImportPkcs12Test, EnterInAnEditActsAsOk) {
    ChooseFile(kFile);
    ui.OnDialog(IDD_PKCS12, [this](HWND d) {
        ui.Type(d, IDC_P12_PASSPHRASE, "s3cret");
        ui.Type(d, IDC_P12_NAME, "Ana");
        // Focus goes to the name edit through the plain Win32 calls, so the Enter comes from
        // inside an edit control.
        SetFocus(GetDlgItem(d, IDC_P12_NAME));
        ui.PressEnter(d);
    });
    ui.Click(main, IDC_IMPORT_PKCS12);
    EXPECT_EQ(TheImport().args[3], "Ana");
}

TEST_F(ImportPkcs12Test, AnotherImportStartedWhileTheNoticeIsOpenCannotChangeWhatThisOneImports) {
    ChooseFile(kFile);
    FillIn("s3cret", "Ana");
    // While the notice is open, the person starts a second import from the main window
    // and gives it up in its dialog, which empties the dialog's fields.
    ui.OnMessageBox([this](const headless::MessageBoxRecord&) {
        // Clicking the main window from inside the notice starts a second import nested in the
        // first. The handler on the following lines cancels that second dialog.
        ui.Click(main, IDC_IMPORT_PKCS12);
        return IDOK;
    });
    ChooseFile("/certs/other.pfx");
    ui.OnDialog(IDD_PKCS12, [this](HWND d) { ui.PressEscape(d); });
    ui.Click(main, IDC_IMPORT_PKCS12);

    // The cancel empties the shared fields, yet the first import still receives its own file,
    // password and name.
    EXPECT_EQ(TheImport().args, (Lines{kFile, "1234", "s3cret", "Ana"}));
    EXPECT_TRUE(Contains(TreeLines(), "Ana"));
    EXPECT_TRUE(PasswordWiped());
}

TEST_F(ImportPkcs12Test, AnImportRunWhileAnotherDialogIsOpenLeavesTheOtherItsOwnPasswordAndName) {
    lib.token.importableFiles = {{kFile, "from-file"}, {"/certs/bia.pfx", "from-file"}};
    // The first dialog is filled in; from the main window the person starts a second
    // import, fills it in and, while its notice is open, presses OK in the first dialog.
    HWND first = nullptr;
    ChooseFile(kFile);
    // The second answer goes to the import started from inside the first dialog.
    ChooseFile("/certs/bia.pfx");
    // Fills in the first dialog without pressing OK, then starts a second import from the main
    // window. FillIn's handler then answers the second dialog with "Bia".
    ui.OnDialog(IDD_PKCS12, [&](HWND d) {
        first = d;
        ui.Type(d, IDC_P12_PASSPHRASE, "s3cret");
        ui.Type(d, IDC_P12_NAME, "Ana");
        ui.Click(main, IDC_IMPORT_PKCS12);
    });
    FillIn("s3cret", "Bia");
    // The first message box is the second import's notice. Pressing OK in the first dialog from
    // there runs the first import while the second is still pending. The handler registered next
    // answers the remaining notice.
    ui.OnMessageBox([&](const headless::MessageBoxRecord&) {
        ui.Click(first, IDC_P12_OK);
        return IDOK;
    });
    ui.OnMessageBox([](const headless::MessageBoxRecord&) { return IDOK; });
    ui.Click(main, IDC_IMPORT_PKCS12);

    const std::vector<FakeCall> imports = lib.CallsOf("TokImportPkcs12");
    ASSERT_EQ(imports.size(), 2u);
    // The imports are recorded as Bia's file first, then Ana's. Each carries the password and name
    // typed in its own dialog, and neither shows an error box.
    EXPECT_EQ(imports[0].args, (Lines{"/certs/bia.pfx", "1234", "s3cret", "Bia"}));
    EXPECT_EQ(imports[1].args, (Lines{kFile, "1234", "s3cret", "Ana"}));
    EXPECT_EQ(Simplified(NewBoxes()), (std::vector<Box>{kNoticeBox, kNoticeBox})) << "no error box";
    EXPECT_TRUE(PasswordWiped());
}

}  // namespace
