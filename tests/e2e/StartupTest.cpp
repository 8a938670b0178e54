// SPDX-License-Identifier: Apache-2.0
// Start-up with a settings file the client cannot use: the person is told, and the
// defaults are then really used, the embedded token included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless/HeadlessBackend.h"
#include "program/Startup.h"
#include "res/Resources.h"
#include "res/resource.h"
#include "session/ClientSession.h"
#include "tests/support/OddFiles.h"
#include "tests/support/TestPki.h"
#include "token/TokenLibrary.h"

namespace {

// Each row either makes an odd file-system object at the settings path or writes `text` there.
struct BrokenSettings {
    const char* name;
    std::optional<OddFile> odd;  // else `text` is written as the file
    std::string text;
    const char* why;  // what the box says between the parentheses
};
// gtest prints the row by its name rather than by the struct's bytes.
void PrintTo(const BrokenSettings& c, std::ostream* out) { *out << c.name; }

class BrokenSettingsTable : public ::testing::TestWithParam<BrokenSettings> {
protected:
    // The four variables are saved so TearDown can restore or unset them. HOME and the XDG folders
    // are then pointed into the temporary home, and the config folder is made so the settings file
    // can be written there.
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "SOFTHSM2_CONF"}) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("HOME", m_home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_home.path() + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_home.path() + "/data").c_str(), 1);
        std::filesystem::create_directories(m_home.path() + "/config/keldar-cliente");
    }
    void TearDown() override {
        // Variables that were absent before the test are unset rather than left set to the test's
        // paths.
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    std::string SettingsPath() const { return m_home.path() + "/config/keldar-cliente/keldar-cliente.ini"; }

    testpki::TempDir m_home;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_P(BrokenSettingsTable, TheBoxThenTheDefaultsWithTheEmbeddedTokenConnected) {
    const BrokenSettings& c = GetParam();
    if (c.odd)
        MakeOddFile(SettingsPath(), *c.odd);
    else
        std::ofstream(SettingsPath()) << c.text;

    headless::HeadlessBackend ui{ClientResources()};
    SetBackend(&ui);
    std::vector<std::string> boxes;
    // Every box is recorded as "caption: text" and answered OK, so start-up goes on past it.
    ui.OnMessageBox([&](const headless::MessageBoxRecord& box) {
        boxes.push_back(box.caption + ": " + box.text);
        return IDOK;
    });
    std::string status;
    // The status is read as soon as the main window opens, and the window is then closed, which
    // ends RunClient.
    ui.OnDialog(IDD_MAIN, [&](HWND main) {
        status = ui.Text(main, IDC_STATUS);
        ui.Close(main);
    });
    // Under the headless backend, closing the main window throws headless::ProcessExit instead of
    // ending the test process.
    try {
        RunClient(nullptr);
    } catch (const headless::ProcessExit&) {
        // closing the main window ends the process
    }
    // The globals are cleared before `ui` goes out of scope at the end of the test.
    SetTokenLibrary(nullptr);
    SetBackend(nullptr);

    // Exactly one box is expected, naming the settings path and the row's reason.
    EXPECT_EQ(boxes, (std::vector<std::string>{"Erro: Erro no arquivo de configura\347\365es " + SettingsPath() + " (" +
                                               c.why + "). Os valores padr\343o ser\343o usados."}));
    EXPECT_EQ(status, "Keldar conectado no slot: 0") << "the defaults' token library was loaded";
}

// The name callback makes each row's name the test's suffix. The TooLarge row holds 70 × 1024
// semicolons after its section line.
INSTANTIATE_TEST_SUITE_P(
    Files, BrokenSettingsTable,
    ::testing::Values(
        BrokenSettings{"UnknownKey", std::nullopt, "[Keldar]\nFactoryPin=MARIGOLD\nColour=blue\n", "linha 3"},
        BrokenSettings{"Fifo", OddFile::Fifo, {}, "n\343o \351 um arquivo comum"},
        BrokenSettings{"Directory", OddFile::Directory, {}, "n\343o \351 um arquivo comum"},
        BrokenSettings{"LinkToDevZero", OddFile::LinkToDevZero, {}, "n\343o \351 um arquivo comum"},
        BrokenSettings{"TooLarge", std::nullopt, "[Keldar]\n" + std::string(70 * 1024, ';') + "\n", "grande demais"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
