// SPDX-License-Identifier: Apache-2.0
// The token library's Windows side: modules loaded with LoadLibrary, the embedded token's
// DLL beside the program and its files under %LOCALAPPDATA%, the settings under %APPDATA%.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "session/Settings.h"
#include "tests/support/SoftHsmToken.h"
#include "token/pkcs11/Pkcs11Library.h"
#include "token/pkcs11/Pkcs11Module.h"
#include "token/pkcs11/Pkcs11Session.h"
#include "token/softtoken/EmbeddedSoPin.h"
#include "token/softtoken/SoftToken.h"

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : m_name(name) {
        const char* previous = std::getenv(name);
        m_had = previous != nullptr;
        if (m_had) m_previous = previous;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (m_had) {
            setenv(m_name, m_previous.c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::string m_previous;
    bool m_had = false;
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WindowsPaths, SoftHsmModuleNamesIgnoreCaseAndTheDllSitsBesideTheProgram) {
    EXPECT_TRUE(IsSoftHsmModule("C:\\Program Files\\Keldar\\libsofthsm2.dll"));
    EXPECT_TRUE(IsSoftHsmModule("C:/Keldar/LibSoftHSM2.DLL"));
    EXPECT_TRUE(IsSoftHsmModule("libsofthsm2.dll"));
    EXPECT_FALSE(IsSoftHsmModule("C:\\Windows\\System32\\opensc-pkcs11.dll"));
    EXPECT_FALSE(IsSoftHsmModule("C:\\Keldar\\libsofthsm2.dll.bak"));

    const std::string module = DefaultSoftHsmModule();
    EXPECT_TRUE(module.ends_with("\\libsofthsm2.dll")) << module;
    EXPECT_TRUE(std::filesystem::exists(module)) << module;
}

TEST(WindowsPaths, TokenFilesUnderLocalAppDataAndSettingsUnderAppData) {
    const ScopedVariable local("LOCALAPPDATA", "C:\\Users\\ana\\AppData\\Local");
    const ScopedVariable roaming("APPDATA", "C:\\Users\\ana\\AppData\\Roaming");
    EXPECT_EQ(EmbeddedTokenDir(), "C:\\Users\\ana\\AppData\\Local\\keldar-cliente");
    EXPECT_EQ(SettingsFilePath(), "C:\\Users\\ana\\AppData\\Roaming\\keldar-cliente\\keldar-cliente.ini");
}

// The embedded token made from nothing in a folder given with backslashes, several levels
// of it missing, as %LOCALAPPDATA%\keldar-cliente is on a fresh account.
TEST(WindowsEmbeddedToken, FirstRunMakesTheFoldersTheConfigurationAndTheKeldarToken) {
    const SoftHsmToken scratch(SoftHsmToken::Options{.initialise = false});
    std::string dir = scratch.Dir() + "\\Local\\keldar-cliente";

    const SoftTokenResult result = PrepareEmbeddedToken(dir, DefaultSoftHsmModule(), "MARIGOLD", "so-pin-embutido");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(std::filesystem::is_directory(dir + "\\tokens"));
    EXPECT_EQ(std::string(std::getenv("SOFTHSM2_CONF")), dir + "\\softhsm2.conf");
    EXPECT_NE(ReadText(dir + "\\softhsm2.conf").find("directories.tokendir = " + dir + "\\tokens"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir + "\\tokens"), {}), 1) << "one token";

    Pkcs11Library::Options options;
    options.modulePath = DefaultSoftHsmModule();
    std::string error;
    auto library = Pkcs11Library::Load(options, error);
    ASSERT_TRUE(library) << error;
    char label[32];
    signed char slot[2] = {1, 1};
    ASSERT_EQ(library->TokCommand(TOKCMD_GET_INFO, label, 32, slot, 0, 0, 0), 0);
    EXPECT_EQ(std::string(label, 32), "Keldar" + std::string(26, ' '));
    char pin[] = "MARIGOLD";
    EXPECT_EQ(library->TokCommand(TOKCMD_LOGIN, pin, 8, nullptr, 0, 0, 0), 0);
    char wrong[] = "MARIGOLX";
    EXPECT_NE(library->TokCommand(TOKCMD_LOGIN, wrong, 8, nullptr, 0, 0, 0), 0);
    library.reset();

    // A second start keeps the token it made.
    ASSERT_TRUE(PrepareEmbeddedToken(dir, DefaultSoftHsmModule(), "MARIGOLD", "so-pin-embutido").ok);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir + "\\tokens"), {}), 1);
}

// The SO of the embedded token's only initialised slot logs in with pin.
bool SoLoginWorks(const Pkcs11Module& module, const std::string& pin) {
    CK_SLOT_ID slots[4];
    CK_ULONG count = 4;
    if (module.Functions()->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK || count != 1) return false;
    Pkcs11Session officer;
    if (!Pkcs11Session::Open(module.Functions(), slots[0], Pkcs11Session::Access::ReadWrite, officer).ok())
        return false;
    return officer.Login(CKU_SO, SecretText(pin.data(), pin.size())).ok();
}

// The SO PIN is drawn from the system's random source and kept in the token's folder; each
// store has its own, and the token takes it.
TEST(WindowsEmbeddedToken, TheSoPinIsRandomKeptBesideTheStoreAndTheTokensOwn) {
    const SoftHsmToken scratch(SoftHsmToken::Options{.initialise = false});
    std::string pins[2];
    for (int store = 0; store < 2; ++store) {
        const std::string dir = scratch.Dir() + "\\store" + std::to_string(store);
        Pkcs11Module module;
        const SoftTokenResult result = PrepareEmbeddedToken(dir, DefaultSoftHsmModule(), "MARIGOLD", "", &module);
        ASSERT_TRUE(result.ok) << result.error;
        SecretText stored;
        ASSERT_TRUE(ReadEmbeddedSoPin(dir, stored));
        pins[store].assign(stored.c_str(), stored.size());
        EXPECT_EQ(pins[store].size(), 16u);
        EXPECT_TRUE(std::all_of(pins[store].begin(), pins[store].end(),
                                [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }));
        EXPECT_TRUE(SoLoginWorks(module, pins[store]));
        EXPECT_FALSE(SoLoginWorks(module, kEarlierEmbeddedSoPin));
    }
    EXPECT_NE(pins[0], pins[1]);
}

}  // namespace
