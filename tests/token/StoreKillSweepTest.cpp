// SPDX-License-Identifier: Apache-2.0
// The embedded store under kills: a kill while the last good copy is taken or while it
// is put back, at every step of either, still leaves a usable store. The process that
// is killed is a fork of the test's, which Windows does not have.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "tests/token/EmbeddedStoreFixture.h"
#include "token/softtoken/LastGoodCopy.h"
#include "token/softtoken/StoreRecovery.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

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
