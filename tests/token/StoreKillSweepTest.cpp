// SPDX-License-Identifier: Apache-2.0
// The embedded store under kills: a kill while the last good copy is taken or while it
// is put back, at every step of either, still leaves a usable store. The process that
// is killed is a fork of the test's, which Windows does not have.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>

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
    // The copy's list gets a section naming what changed, or, after a section cut short
    // by an earlier crash, is rewritten whole.
    for (const bool sectionCutShort : {false, true}) {
        if (sectionCutShort) {
            std::ofstream(m_dir + "/last-good/manifest", std::ios::binary | std::ios::app) << "changes 9\n- a/b";
        }
        fs::remove_all(Saved());
        Save();
        int step = 0;
        for (bool killed = true; killed; ++step) {
            SCOPED_TRACE("copy killed at step " + std::to_string(step) + (sectionCutShort ? ", whole" : ""));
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
        std::ifstream manifest(m_dir + "/last-good/manifest", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(manifest)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find("changes 9"), std::string::npos);  // nothing follows a cut section
        Reset();
    }
}

// The store's object and lock files.
std::set<std::string> StoreObjectFiles(const std::string& tokensDir) {
    std::set<std::string> files;
    for (const auto& file : fs::recursive_directory_iterator(tokensDir)) {
        const std::string name = file.path().filename().string();
        if (file.is_regular_file() && name.rfind("token.", 0) != 0 && name != "generation")
            files.insert(file.path().string());
    }
    return files;
}

std::string TextOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(KillSweep, AKillWhileAChangeIsAddedToTheManifestLeavesTheEarlierOrTheNewCopy) {
    ASSERT_TRUE(Start().ok);
    ASSERT_EQ(Import("Ana", "Ana"), 0);
    const std::set<std::string> anas = StoreObjectFiles(TokensDir());
    ASSERT_EQ(Import("Bruno", "Bruno"), 0);
    ASSERT_EQ(Login(), 0);  // the copy taken before it holds Ana and Bruno
    Stop();
    std::vector<std::string> brunos;
    for (const std::string& file : StoreObjectFiles(TokensDir())) {
        if (anas.count(file) == 0) brunos.push_back(file);
    }
    ASSERT_FALSE(brunos.empty());
    Save();
    int step = 0;
    for (bool killed = true; killed; ++step) {
        SCOPED_TRACE("second copy killed at step " + std::to_string(step));
        Reset();
        killed = RunKilledAt(step, [&] {
            // One copy taken whole by this process, then Bruno goes from the store and
            // the next copy only adds what changed to the manifest.
            LastGoodCopy::SetStepHookForTest(nullptr);
            LastGoodCopy copy(m_dir);
            std::string why;
            if (!copy.Refresh(why)) _exit(1);
            for (const std::string& file : brunos) fs::remove(file);
            g_step = 0;
            LastGoodCopy::SetStepHookForTest(&KillAtStep);
            (void)copy.Refresh(why);
        });
        if (!killed) {
            EXPECT_NE(TextOf(m_dir + "/last-good/manifest").find("\nchanges "), std::string::npos);
        }
        CutTo(TokenFile(), 0);  // the store is restored from the copy at the next start

        const SoftTokenResult result = Start();
        ASSERT_TRUE(result.ok) << result.error;
        const Names certificates = Certificates();
        if (killed) {
            EXPECT_TRUE(certificates == Names{"Ana"} || certificates == (Names{"Ana", "Bruno"}));
        } else {
            EXPECT_EQ(certificates, Names{"Ana"});
        }
        EXPECT_EQ(PrivateKeys(), certificates);
        EXPECT_EQ(Login(), 0);
        Stop();
    }
    EXPECT_GT(step, 2);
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
        killed = RunKilledAt(step, [this] {
            LastGoodCopy copy(m_dir);
            (void)RecoverEmbeddedStore(copy);
        });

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
