// SPDX-License-Identifier: Apache-2.0
// The embedded token: its private directory and configuration, and the "Keldar" token
// with the factory PIN made once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/FileModes.h"
#include "tests/support/OddFiles.h"
#include "tests/support/Pkcs11Tool.h"
#include "tests/support/Pkcs11ToolProcess.h"
#include "tests/support/SoftHsmToken.h"
#include "token/pkcs11/Pkcs11Library.h"
#include "token/softtoken/EmbeddedSoPin.h"
#include "token/softtoken/SoftToken.h"

namespace {

// A missing or unreadable file gives an empty string.
std::string FileText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// m_scratch gives a private directory with no token in it. m_dir is a path under it that does not
// exist yet, so Prepare has to create it.
class EmbeddedToken : public ::testing::Test {
protected:
    // SoftHsmToken gives a private temporary directory and restores SOFTHSM2_CONF.
    EmbeddedToken() : m_scratch(SoftHsmToken::Options{.initialise = false}), m_dir(m_scratch.Dir() + "/data/keldar") {}

    // The module can be overridden so a test can pass a path that does not exist.
    SoftTokenResult Prepare(const std::string& module = SoftHsmToken::ModulePath()) {
        return PrepareEmbeddedToken(m_dir, module, "MARIGOLD", "so-pin-embutido");
    }

    SoftHsmToken m_scratch;
    std::string m_dir;
    Pkcs11Tool m_tool{SoftHsmToken::ModulePath()};
};

TEST_F(EmbeddedToken, FirstRunMakesThePrivateDirectoryAndTheKeldarToken) {
    const SoftTokenResult result = Prepare();
    ASSERT_TRUE(result.ok) << result.error;
    // Both the data folder and its tokens folder must be owner-only.
    EXPECT_EQ(ModeOf(m_dir), 0700u);
    EXPECT_EQ(ModeOf(m_dir + "/tokens"), 0700u);
    // Prepare points SOFTHSM2_CONF at its own configuration. EarlierStore relies on this to run
    // softhsm2-util against the same store.
    EXPECT_EQ(std::string(std::getenv("SOFTHSM2_CONF")), m_dir + "/softhsm2.conf");
    std::ifstream config(m_dir + "/softhsm2.conf");
    const std::string text((std::istreambuf_iterator<char>(config)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("directories.tokendir = " + m_dir + "/tokens"), std::string::npos);
    EXPECT_NE(text.find("objectstore.backend = file"), std::string::npos);
    EXPECT_NE(text.find("log.level = ERROR"), std::string::npos);

    EXPECT_TRUE(m_tool.LoginWorks("MARIGOLD"));
    Pkcs11Library::Options options;
    options.modulePath = SoftHsmToken::ModulePath();
    std::string error;
    auto library = Pkcs11Library::Load(options, error);
    ASSERT_TRUE(library) << error;
    char label[32];
    signed char slot[2] = {1, 1};
    // The label comes back as 32 bytes with no terminator, so the string is built with an explicit
    // length.
    ASSERT_EQ(library->TokCommand(TOKCMD_GET_INFO, label, 32, slot, 0, 0, 0), 0);
    // The six-letter label plus 26 spaces makes the 32 bytes.
    EXPECT_EQ(std::string(label, 32), "Keldar" + std::string(26, ' '));
}

TEST_F(EmbeddedToken, LaterRunsKeepTheTokenAndItsObjects) {
    ASSERT_TRUE(Prepare().ok);
    // The configuration file is only the content of a data object labelled "kept", which the
    // second Prepare must leave in place.
    ASSERT_EQ(m_tool.Run({"--write-object", m_dir + "/softhsm2.conf", "--type", "data", "--label", "kept"}).exitCode,
              0);
    ASSERT_TRUE(Prepare().ok);
    EXPECT_EQ(m_tool.ListObjects().size(), 1u);
    EXPECT_TRUE(m_tool.LoginWorks("MARIGOLD"));
    // One entry in tokens means the second Prepare made no second token.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir + "/tokens"), {}), 1);
}

// The folders are created 0755 and 0777 and a configuration with log.level = INFO is written
// first. Prepare narrows both folders to 0700 but leaves the configuration's text as it was.
TEST_F(EmbeddedToken, WideModesAreNarrowedAndAnExistingConfigurationIsKept) {
    std::filesystem::create_directories(m_dir + "/tokens");
    chmod(m_dir.c_str(), 0755);
    chmod((m_dir + "/tokens").c_str(), 0777);
    {
        std::ofstream config(m_dir + "/softhsm2.conf");
        config << "directories.tokendir = " << m_dir << "/tokens\nobjectstore.backend = file\nlog.level = INFO\n";
    }
    ASSERT_TRUE(Prepare().ok);
    EXPECT_EQ(ModeOf(m_dir), 0700u);
    EXPECT_EQ(ModeOf(m_dir + "/tokens"), 0700u);
    std::ifstream config(m_dir + "/softhsm2.conf");
    const std::string text((std::istreambuf_iterator<char>(config)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("log.level = INFO"), std::string::npos);
}

TEST_F(EmbeddedToken, FailuresGiveAPlainMessage) {
    // A module path that does not exist must fail with the load message.
    const SoftTokenResult missing = Prepare("/nonexistent/libsofthsm2.so");
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("N\xE3o foi poss\xEDvel carregar"), std::string::npos) << missing.error;

    const std::string file = m_scratch.Dir() + "/file";
    std::ofstream(file) << "x";
    // The data folder is asked for under a regular file, so it cannot be created.
    const SoftTokenResult blocked =
        PrepareEmbeddedToken(file + "/keldar", SoftHsmToken::ModulePath(), "MARIGOLD", "so");
    EXPECT_FALSE(blocked.ok);
    EXPECT_NE(blocked.error.find("criar a pasta"), std::string::npos) << blocked.error;
    // The PIN passed to Prepare must never appear in an error message.
    EXPECT_EQ(blocked.error.find("MARIGOLD"), std::string::npos);
}

TEST_F(EmbeddedToken, AConfigurationThatIsNotARegularFileIsRefusedBeforeTheModuleReadsIt) {
    // SoftHSM2 would wait on a FIFO forever, and without a readable file it falls back to
    // the system-wide store, where no token of ours belongs.
    for (OddFile kind : kOddFiles) {
        SCOPED_TRACE(OddFileName(kind));
        // Each kind starts from a fresh folder, so one iteration's leftovers cannot decide the
        // next one.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        MakeOddFile(m_dir + "/softhsm2.conf", kind);
        const SoftTokenResult result = Prepare();
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find("n\xE3o \xE9 um arquivo comum"), std::string::npos) << result.error;
        EXPECT_TRUE(std::filesystem::is_empty(m_dir + "/tokens")) << "no token made";
    }
}

TEST_F(EmbeddedToken, TheConfigurationIsWrittenThroughNoLinkAndNoTemporaryStays) {
    // A link where the configuration's temporary used to be written, planted before the
    // first start: the file it names stays as it was.
    std::filesystem::create_directories(m_dir);
    const std::string victim = m_scratch.Dir() + "/victim";
    std::ofstream(victim) << "not the client's";
    // A symlink sits at the name a temporary configuration would take. Writing through it would
    // change the victim's text.
    ASSERT_EQ(symlink(victim.c_str(), (m_dir + "/softhsm2.conf.tmp").c_str()), 0);
    ASSERT_TRUE(Prepare().ok);
    EXPECT_EQ(FileText(victim), "not the client's");
    // symlink_status checks the entry itself, so a link to a regular file would fail here.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(m_dir + "/softhsm2.conf")));
    for (const auto& entry : std::filesystem::directory_iterator(m_dir))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// ---- the embedded token's own SO PIN --------------------------------------------------

class EmbeddedSoPin : public EmbeddedToken {
protected:
    // The SO of the token takes pin (it then sets the user PIN, to the factory PIN again).
    bool SoLoginWorks(const std::string& pin) const {
        // A successful SO login also resets the user PIN to the one Prepare uses, so later steps
        // still find the user PIN they expect.
        return m_tool.Run({"--login", "--login-type", "so", "--so-pin", pin, "--init-pin", "--new-pin", "MARIGOLD"})
                   .exitCode == 0;
    }
    // A store as an earlier version made it: the same files, the token's SO PIN soPin,
    // and no SO PIN file.
    void EarlierStore(const std::string& soPin) {
        // Prepare builds the folder and configuration. Then the token is wiped, the SO PIN file is
        // removed, and softhsm2-util makes a fresh token with the given SO PIN, plus one data
        // object to check that objects survive.
        ASSERT_TRUE(Prepare().ok);
        std::filesystem::remove_all(m_dir + "/tokens");
        std::filesystem::create_directory(m_dir + "/tokens");
        std::filesystem::remove(EmbeddedSoPinPath(m_dir));
        const ProgramResult made = RunProgram(
            {"softhsm2-util", "--init-token", "--free", "--label", "Keldar", "--so-pin", soPin, "--pin", "MARIGOLD"});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        ASSERT_EQ(
            m_tool.Run({"--write-object", m_dir + "/softhsm2.conf", "--type", "data", "--label", "kept"}).exitCode, 0);
    }
};

// The SO PIN file holds 16 alphanumeric characters and is 0600 where modes apply. The token takes
// it, and kEarlierEmbeddedSoPin no longer works. Later starts keep the file, and another store
// gets a different PIN.
TEST_F(EmbeddedSoPin, IsRandomPrivateAndTheTokensOwn) {
    ASSERT_TRUE(Prepare().ok);
    const std::string first = FileText(EmbeddedSoPinPath(m_dir));
    if (kModesMakePrivate) {
        EXPECT_EQ(ModeOf(EmbeddedSoPinPath(m_dir)), 0600u);
    }
    EXPECT_EQ(first.size(), 16u);
    // The cast to unsigned char keeps std::isalnum defined for bytes above 127.
    EXPECT_TRUE(
        std::all_of(first.begin(), first.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }));
    EXPECT_NE(first, kEarlierEmbeddedSoPin);
    EXPECT_TRUE(SoLoginWorks(first));
    EXPECT_FALSE(SoLoginWorks(kEarlierEmbeddedSoPin));
    ASSERT_TRUE(Prepare().ok);
    EXPECT_EQ(FileText(EmbeddedSoPinPath(m_dir)), first) << "kept on later starts";

    SoftHsmToken other(SoftHsmToken::Options{.initialise = false});
    // An empty SO PIN setting is enough for a new store, which makes its own random SO PIN.
    ASSERT_TRUE(PrepareEmbeddedToken(other.Dir() + "/keldar", SoftHsmToken::ModulePath(), "MARIGOLD", "").ok);
    EXPECT_NE(FileText(EmbeddedSoPinPath(other.Dir() + "/keldar")), first) << "every store has its own";
}

struct EarlierStoreCase {
    const char* what;
    std::string tokenSoPin;   // the SO PIN the earlier store's token has
    std::string pendingFile;  // so-pin.new left by an interrupted take-over ("" none)
    std::string configured;   // the SoPin setting the earlier version used
    // True when Prepare must write an SO PIN file and move the token's SO PIN to it.
    bool takenOver;
};

class EarlierStores : public EmbeddedSoPin, public ::testing::WithParamInterface<EarlierStoreCase> {};

TEST_P(EarlierStores, AreTakenOverWithANewRandomSoPin) {
    const EarlierStoreCase& c = GetParam();
    EarlierStore(c.tokenSoPin);
    // A pending so-pin.new is planted before Prepare to stand for a take-over that did not finish.
    if (!c.pendingFile.empty()) std::ofstream(m_dir + "/so-pin.new") << c.pendingFile;
    ASSERT_TRUE(PrepareEmbeddedToken(m_dir, SoftHsmToken::ModulePath(), "MARIGOLD", c.configured).ok);
    EXPECT_EQ(m_tool.ListObjects().size(), 1u) << "the store keeps its objects";
    // When no SO PIN that Prepare knows matches, no file is written and the token's SO PIN is left
    // unchanged.
    if (!c.takenOver) {
        EXPECT_FALSE(std::filesystem::exists(EmbeddedSoPinPath(m_dir)));
        EXPECT_TRUE(SoLoginWorks(c.tokenSoPin));
        return;
    }
    const std::string now = FileText(EmbeddedSoPinPath(m_dir));
    if (kModesMakePrivate) {
        EXPECT_EQ(ModeOf(EmbeddedSoPinPath(m_dir)), 0600u);
    }
    // A finished take-over leaves no pending file behind.
    EXPECT_FALSE(std::filesystem::exists(m_dir + "/so-pin.new"));
    EXPECT_TRUE(SoLoginWorks(now));
    // With a pending file, the final PIN may be that file's PIN, so it is compared with the old
    // one only when none was planted.
    if (c.pendingFile.empty()) {
        EXPECT_NE(now, c.tokenSoPin);
        EXPECT_FALSE(SoLoginWorks(c.tokenSoPin));
    }
}

// The cases are: the token holds kEarlierEmbeddedSoPin with no setting; the SO PIN comes from the
// setting; the token already holds the pending file's PIN; and a PIN nobody supplies, which must
// be left alone.
INSTANTIATE_TEST_SUITE_P(
    SoPins, EarlierStores,
    ::testing::Values(EarlierStoreCase{"built_in", kEarlierEmbeddedSoPin, "", "", true},
                      EarlierStoreCase{"configured", "meu-so-antigo", "", "meu-so-antigo", true},
                      EarlierStoreCase{"interrupted", "Pendente0123456x", "Pendente0123456x", "", true},
                      EarlierStoreCase{"unknown", "ninguem-sabe", "", "", false}),
    [](const ::testing::TestParamInfo<EarlierStoreCase>& tested) { return std::string(tested.param.what); });

TEST(SoftTokenPaths, ModuleNamesAndDataDirectory) {
    // In these cases, a file name of exactly libsofthsm2.so is accepted with or without a folder,
    // and one with a suffix after it is not.
    EXPECT_TRUE(IsSoftHsmModule("/usr/lib/softhsm/libsofthsm2.so"));
    EXPECT_TRUE(IsSoftHsmModule("libsofthsm2.so"));
    EXPECT_FALSE(IsSoftHsmModule("/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so"));
    EXPECT_FALSE(IsSoftHsmModule("/opt/libsofthsm2.so.bak"));
    // The module in this architecture's multiarch folder, where Debian installs it (not
    // the compatibility link some releases keep in /usr/lib/softhsm).
    ProgramResult multiarch = RunProgram({"dpkg-architecture", "-qDEB_HOST_MULTIARCH"});
    ASSERT_EQ(multiarch.exitCode, 0) << multiarch.output;
    // The trailing newlines from dpkg-architecture are cut before the path is built.
    multiarch.output.erase(multiarch.output.find_last_not_of('\n') + 1);
    EXPECT_EQ(DefaultSoftHsmModule(), "/usr/lib/" + multiarch.output + "/softhsm/libsofthsm2.so");
    EXPECT_TRUE(std::filesystem::exists(DefaultSoftHsmModule()));

    const char* previousData = std::getenv("XDG_DATA_HOME");
    // The value is copied first, because setenv and unsetenv may invalidate the pointer getenv
    // returned.
    const std::string savedData = previousData != nullptr ? previousData : "";
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    // With XDG_DATA_HOME set, the data folder is a fixed name under it. Unset, the same name goes
    // under $HOME/.local/share.
    EXPECT_EQ(EmbeddedTokenDir(), "/srv/data/keldar-cliente");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(EmbeddedTokenDir(), std::string(std::getenv("HOME")) + "/.local/share/keldar-cliente");
    // If the variable was unset at the start, the unsetenv above already restored that state.
    if (previousData != nullptr) setenv("XDG_DATA_HOME", savedData.c_str(), 1);
}

}  // namespace
