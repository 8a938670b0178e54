// SPDX-License-Identifier: Apache-2.0
// The embedded store after a kill: start-up finds the damage a kill leaves (a file
// emptied or cut short while SoftHSM2 rewrote it in place), puts the last good copy back
// and says so, and never makes a new token over the old one; a kill while the copy is
// taken or while it is put back still leaves a usable store.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "tests/token/EmbeddedStoreFixture.h"
#include "token/softtoken/LastGoodCopy.h"
#include "token/softtoken/StoreRecovery.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

enum class Damage { TokenFileEmptied, TokenFileCutShort, ObjectFileEmptied, ObjectFileOnlyCounter, TokenFileNotAToken };

// A token file whole in form (its counter and one attribute) but holding no token.
std::string WholeButNoToken() {
    std::string data(8, '\0');
    data += std::string(7, '\0') + '\x03';  // attribute type 3: CKA_LABEL
    data += std::string(7, '\0') + '\x02';  // kind: unsigned number
    data += std::string(8, '\0');
    return data;
}

class KilledCommand : public EmbeddedStoreTest, public ::testing::WithParamInterface<Damage> {
protected:
    void Apply(Damage damage) {
        switch (damage) {
            case Damage::TokenFileEmptied:
                return CutTo(TokenFile(), 0);
            case Damage::TokenFileCutShort:
                return CutTo(TokenFile(), fs::file_size(TokenFile()) / 2);
            case Damage::ObjectFileEmptied:
                return CutTo(AnObjectFile(), 0);
            case Damage::ObjectFileOnlyCounter:
                return CutTo(AnObjectFile(), 8);
            case Damage::TokenFileNotAToken:
                return Overwrite(TokenFile(), WholeButNoToken());
        }
    }
};

TEST_P(KilledCommand, StartUpRestoresTheLastGoodCopyAndSaysSo) {
    ASSERT_TRUE(Start().ok);
    ASSERT_EQ(Import("Ana", "Ana"), 0);
    ASSERT_EQ(Login(), 0);  // the copy taken before it holds Ana
    Stop();
    EXPECT_EQ(fs::status(m_dir + "/last-good").permissions(), fs::perms::owner_all);
    for (const auto& file : fs::directory_iterator(m_dir + "/last-good"))
        EXPECT_EQ(file.status().permissions(), fs::perms::owner_read | fs::perms::owner_write) << file.path();
    Apply(GetParam());

    const SoftTokenResult restarted = Start();
    ASSERT_TRUE(restarted.ok) << restarted.error;
    EXPECT_NE(restarted.notice.find("restaurado a partir da \xFAltima c\xF3pia"), std::string::npos);
    EXPECT_EQ(Certificates(), Names{"Ana"});
    EXPECT_EQ(PrivateKeys(), Names{"Ana"});
    EXPECT_EQ(Login(), 0);
    EXPECT_EQ(TokenDirectories().size(), 1u);

    Stop();
    const SoftTokenResult again = Start();
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.notice, "");
}

INSTANTIATE_TEST_SUITE_P(Damages, KilledCommand,
                         ::testing::Values(Damage::TokenFileEmptied, Damage::TokenFileCutShort,
                                           Damage::ObjectFileEmptied, Damage::ObjectFileOnlyCounter,
                                           Damage::TokenFileNotAToken));

TEST_F(EmbeddedStoreTest, ADamagedStoreWithoutACopyIsReportedAndKeptNeverReplaced) {
    ASSERT_TRUE(Start().ok);
    ASSERT_EQ(Import("Ana", "Ana"), 0);
    Stop();
    fs::remove_all(m_dir + "/last-good");
    for (const bool wholeInForm : {false, true}) {
        if (wholeInForm) {
            Overwrite(TokenFile(), WholeButNoToken());
        } else {
            CutTo(TokenFile(), 0);
        }
        const SoftTokenResult result = Start();
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find("danificado"), std::string::npos) << result.error;
        ASSERT_EQ(TokenDirectories().size(), 1u);
        EXPECT_EQ(fs::file_size(TokenFile()), wholeInForm ? WholeButNoToken().size() : 0u);
    }
}

// Each writing command behind the guard; then the next command's login is killed (its
// token file emptied): start-up puts back the copy taken before that login, which
// holds what the command did.
struct GuardedCommand {
    const char* name;
    std::function<int(Pkcs11Library&)> run;
    const char* pinAfter;
    Names certificatesAfter;
    const char* labelAfter;
};

class CommandsBehindTheGuard : public EmbeddedStoreTest, public ::testing::WithParamInterface<GuardedCommand> {
protected:
    std::string Label() {
        char label[32];
        signed char slot[2] = {1, 1};
        if (Library().TokCommand(TOKCMD_GET_INFO, label, 32, slot, 0, 0, 0) != 0) return "?";
        std::string text(label, 32);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
};

TEST_P(CommandsBehindTheGuard, TheCopyFollowsEachCommand) {
    const GuardedCommand& command = GetParam();
    ASSERT_TRUE(Start().ok);
    ASSERT_EQ(Import("Ana", "Ana"), 0);
    ASSERT_EQ(command.run(Library()), 0) << Library().LastFailure();
    const int pinLength = static_cast<int>(std::strlen(command.pinAfter));
    ASSERT_EQ(Library().TokCommand(TOKCMD_LOGIN, const_cast<char*>(command.pinAfter), pinLength, nullptr, 0, 0, 0), 0);
    Stop();
    CutTo(TokenFile(), 0);

    const SoftTokenResult restarted = Start();
    ASSERT_TRUE(restarted.ok) << restarted.error;
    EXPECT_FALSE(restarted.notice.empty());
    EXPECT_EQ(Certificates(), command.certificatesAfter);
    EXPECT_EQ(Label(), command.labelAfter);
    EXPECT_EQ(Library().TokCommand(TOKCMD_LOGIN, const_cast<char*>(command.pinAfter), pinLength, nullptr, 0, 0, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandsBehindTheGuard,
    ::testing::Values(GuardedCommand{"ChangePin",
                                     [](Pkcs11Library& library) {
                                         return library.TokCommand(TOKCMD_CHANGE_PIN, const_cast<char*>("MARIGOLD"), 8,
                                                                   const_cast<char*>("nova-1234"), 9, 0, 0);
                                     },
                                     "nova-1234", Names{"Ana"}, "Keldar"},
                      GuardedCommand{"SetLabel",
                                     [](Pkcs11Library& library) {
                                         return library.TokCommand(TOKCMD_SET_LABEL, const_cast<char*>("Meu token"), 9,
                                                                   const_cast<char*>("MARIGOLD"), 8, 0, 0);
                                     },
                                     "MARIGOLD", Names{"Ana"}, "Meu token"},
                      GuardedCommand{
                          "Delete",
                          [](Pkcs11Library& library) { return library.TokDeleteCertificate("Ana", "MARIGOLD", 8); },
                          "MARIGOLD", Names{}, "Keldar"},
                      GuardedCommand{"Format",
                                     [](Pkcs11Library& library) {
                                         return library.TokCommand(TOKCMD_INITIALIZE, const_cast<char*>("MARIGOLD"), 8,
                                                                   nullptr, 0, 0, 0);
                                     },
                                     "MARIGOLD", Names{}, "Keldar"}),
    [](const ::testing::TestParamInfo<GuardedCommand>& param) { return std::string(param.param.name); });

// The child process's steps: the one numbered g_killAt ends it with SIGKILL.
int g_killAt = -1;
int g_step = 0;

void KillAtStep(const char*) {
    if (g_step++ == g_killAt) raise(SIGKILL);
}

// Runs work in a child process killed at its step k; whether it was (else it finished).
bool RunKilledAt(int k, const std::function<void()>& work) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        g_killAt = k;
        g_step = 0;
        LastGoodCopy::SetStepHookForTest(&KillAtStep);
        work();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class KillSweep : public EmbeddedStoreTest {
protected:
    void Save() { fs::copy(m_dir, Saved(), fs::copy_options::recursive); }
    void Reset() {
        fs::remove_all(m_dir);
        fs::copy(Saved(), m_dir, fs::copy_options::recursive);
    }
    std::string Saved() const { return m_scratch.Dir() + "/saved"; }
};

TEST_F(KillSweep, AKillWhileTheCopyIsTakenLeavesTheEarlierOrTheNewCopy) {
    ASSERT_TRUE(Start().ok);
    ASSERT_EQ(Import("Ana", "Ana"), 0);
    ASSERT_EQ(Login(), 0);
    ASSERT_EQ(Import("Bruno", "Bruno"), 0);  // the copy still holds Ana only
    Stop();
    Save();
    int step = 0;
    for (bool killed = true; killed; ++step) {
        SCOPED_TRACE("copy killed at step " + std::to_string(step));
        Reset();
        killed = RunKilledAt(step, [this] {
            std::string why;
            (void)LastGoodCopy(m_dir).Refresh(why);
        });
        CutTo(TokenFile(), 0);  // and the next command's login is killed too

        const SoftTokenResult result = Start();
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_FALSE(result.notice.empty());
        const Names certificates = Certificates();
        if (killed) {
            EXPECT_TRUE(certificates == Names{"Ana"} || certificates == (Names{"Ana", "Bruno"}));
        } else {
            EXPECT_EQ(certificates, (Names{"Ana", "Bruno"}));  // the whole copy took Bruno in
        }
        EXPECT_EQ(PrivateKeys(), certificates);
        EXPECT_EQ(Login(), 0);
        Stop();
    }
    EXPECT_GT(step, 4);
}

TEST_F(KillSweep, AKillWhileTheCopyIsPutBackIsFinishedAtTheNextStart) {
    ASSERT_TRUE(Start().ok);
    ASSERT_EQ(Import("Ana", "Ana"), 0);
    ASSERT_EQ(Login(), 0);
    Stop();
    CutTo(TokenFile(), 0);
    CutTo(AnObjectFile(), 0);
    Overwrite(fs::path(TokenFile()).parent_path().string() + "/left-by-a-kill.object", "");
    Save();
    int step = 0;
    for (bool killed = true; killed; ++step) {
        SCOPED_TRACE("restore killed at step " + std::to_string(step));
        Reset();
        killed = RunKilledAt(step, [this] { (void)RecoverEmbeddedStore(m_dir); });

        const SoftTokenResult result = Start();
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(Certificates(), Names{"Ana"});
        EXPECT_EQ(PrivateKeys(), Names{"Ana"});
        EXPECT_EQ(Login(), 0);
        EXPECT_EQ(FindStoreDamage(TokensDir()), "");
        EXPECT_FALSE(fs::exists(fs::path(TokenFile()).parent_path() / "left-by-a-kill.object"));
        Stop();
    }
    EXPECT_GT(step, 3);
}

}  // namespace
