// SPDX-License-Identifier: Apache-2.0
// Which token the client's start-up opens: the embedded one only when no module is
// configured; a configured SoftHSM2 module with the person's own configuration shows the
// person's own token, and formatting it needs the SoPin setting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/headless/HeadlessBackend.h"
#include "program/Startup.h"
#include "res/Resources.h"
#include "tests/support/SoftHsmToken.h"
#include "tests/support/TestPki.h"

namespace {

// The label TOKCMD_GET_INFO reports, trailing spaces removed.
std::string LabelOf(TokenLibrary& library) {
    // The label comes back as a fixed 32-byte field padded with spaces, not as a terminated
    // string.
    char label[32];
    signed char slot[2] = {1, 1};
    if (library.TokCommand(TOKCMD_GET_INFO, label, 32, slot, 0, 0, 0) != 0) return "<absent>";
    std::string text(label, 32);
    // "Keldar" followed by 26 spaces gives a last non-space at 5, so substr(0, 6) is "Keldar"; an
    // all-space label gives npos + 1, which is 0, and an empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

int Format(TokenLibrary& library) {
    char pin[] = "MARIGOLD";
    // The length passed is 8, the PIN without its terminator.
    return library.TokCommand(TOKCMD_INITIALIZE, pin, 8, nullptr, 0, 0, 0);
}

class ModuleChoice : public ::testing::Test {
protected:
    void SetUp() override {
        SetBackend(&m_ui);
        // The earlier value, or its absence, is kept so that TearDown can restore it. The data
        // home is then pointed at m_home, so any embedded store lands where EmbeddedDir() looks.
        const char* previous = std::getenv("XDG_DATA_HOME");
        if (previous != nullptr) m_previousData = previous;
        m_hadData = previous != nullptr;
        setenv("XDG_DATA_HOME", m_home.path().c_str(), 1);
    }
    void TearDown() override {
        SetBackend(nullptr);
        if (m_hadData) {
            setenv("XDG_DATA_HOME", m_previousData.c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }
    std::string EmbeddedDir() const { return m_home.path() + "/keldar-cliente"; }

    headless::HeadlessBackend m_ui{ClientResources()};
    testpki::TempDir m_home;
    std::string m_previousData;
    bool m_hadData = false;
};

TEST_F(ModuleChoice, TheNamedSoftHsmModuleShowsThePersonsOwnToken) {
    SoftHsmToken own(SoftHsmToken::Options{.label = "MeuHSM", .soPin = "meu-so-pin", .userPin = "meu-pin-1"});
    Settings settings;
    settings.module = SoftHsmToken::ModulePath();
    {
        std::unique_ptr<TokenLibrary> library = LoadTokenLibrary(settings);
        ASSERT_TRUE(library);
        EXPECT_EQ(LabelOf(*library), "MeuHSM");
        EXPECT_EQ(Format(*library), TOK_ERR_NO_SO_PIN) << "no SO PIN is guessed";
    }
    // Naming a module must not create the embedded store as a side effect.
    EXPECT_FALSE(std::filesystem::exists(EmbeddedDir())) << "the embedded store is not made";
    EXPECT_EQ(std::string(std::getenv("SOFTHSM2_CONF")), own.ConfigPath());

    settings.soPin = "meu-so-pin";
    std::unique_ptr<TokenLibrary> library = LoadTokenLibrary(settings);
    ASSERT_TRUE(library);
    EXPECT_EQ(Format(*library), 0);
    EXPECT_EQ(LabelOf(*library), "MeuHSM");
    EXPECT_TRUE(m_ui.MessageBoxes().empty());
}

TEST_F(ModuleChoice, NoModuleIsTheEmbeddedTokenWithItsOwnSoPin) {
    // The person's token exists, but with no module configured start-up opens the embedded one
    // instead.
    SoftHsmToken own(SoftHsmToken::Options{.label = "MeuHSM"});  // restores SOFTHSM2_CONF afterwards
    Settings settings;
    std::unique_ptr<TokenLibrary> library = LoadTokenLibrary(settings);
    ASSERT_TRUE(library);
    EXPECT_EQ(LabelOf(*library), "Keldar");
    EXPECT_TRUE(std::filesystem::exists(EmbeddedDir() + "/so-pin"));
    EXPECT_EQ(Format(*library), 0) << "formatted with the embedded token's own SO PIN";
}

}  // namespace
