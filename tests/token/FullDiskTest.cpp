// SPDX-License-Identifier: Apache-2.0
// The embedded store on a full disk: its data directory is a 700 KiB tmpfs. A command
// that would write to a full store is refused before it touches the token; one during
// which the disk fills up fails, and the last good copy goes back in place of what it
// left half written. Either way the token keeps what it held, a replacing import keeps
// the identity it would replace, and no empty object file is left behind.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/token/EmbeddedStoreFixture.h"
#include "token/softtoken/EmbeddedStoreGuard.h"
#include "token/softtoken/StoreRecovery.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The embedded store's guard, filling the disk once it has let a command through.
class FillingGuard : public StoreGuard {
public:
    FillingGuard(const std::string& dataDir, std::function<void()> fill) : m_inner(dataDir), m_fill(std::move(fill)) {}
    bool Before(std::size_t bytes, std::string& why) override {
        if (!m_inner.Before(bytes, why)) return false;
        if (armed) m_fill();
        return true;
    }
    bool Written(std::string& why) override { return m_inner.Written(why); }
    bool Restore(std::string& why) override { return m_inner.Restore(why); }
    bool armed = false;

private:
    EmbeddedStoreGuard m_inner;
    std::function<void()> m_fill;
};

class FullDisk : public EmbeddedStoreTest {
protected:
    void SetUp() override {
        fs::create_directories(m_dir);
        if (mount("tmpfs", m_dir.c_str(), "tmpfs", 0, "size=700k,mode=0700") != 0)
            GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
        m_mounted = true;
    }
    void TearDown() override {
        Stop();
        if (m_mounted) umount2(m_dir.c_str(), MNT_DETACH);
    }
    // Takes every byte left on the data directory's file system.
    void Fill() {
        std::ofstream filler(Filler(), std::ios::binary | std::ios::app);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    void Unfill() { fs::remove(Filler()); }
    std::string Filler() const { return m_dir + "/filler"; }

    // What the token holds, looked at with room on the disk again.
    void ExpectOnlyAna() {
        EXPECT_EQ(FindStoreDamage(TokensDir()), "");
        EXPECT_EQ(EmptyObjectFiles(), 0);
        EXPECT_EQ(Certificates(), Names{"Ana"});
        EXPECT_EQ(PrivateKeys(), Names{"Ana"});
        EXPECT_EQ(Login(), 0);
        Stop();
        const SoftTokenResult restarted = Start();
        ASSERT_TRUE(restarted.ok) << restarted.error;
        EXPECT_EQ(restarted.notice, "");
        EXPECT_EQ(Certificates(), Names{"Ana"});
    }

    bool m_mounted = false;
};

TEST_F(FullDisk, WritesToAFullStoreAreRefusedAndTheTokenKeepsWhatItHeld) {
    ASSERT_TRUE(Start().ok);
    ASSERT_EQ(Import("Ana", "Ana"), 0);
    Fill();
    EXPECT_NE(Import("Bruno", "Bruno"), 0);
    EXPECT_NE(Import("Ana", "Ana de novo"), 0);  // would replace Ana
    EXPECT_NE(Login(), 0);                       // a login rewrites the token file
    EXPECT_NE(Library().LastFailure().find("store"), std::string::npos) << Library().LastFailure();
    Unfill();
    ExpectOnlyAna();
}

TEST_F(FullDisk, ACommandDuringWhichTheDiskFillsFailsAndTheLastGoodCopyGoesBack) {
    auto guard = std::make_shared<FillingGuard>(m_dir, [this] { Fill(); });
    ASSERT_TRUE(Start(guard).ok);
    ASSERT_EQ(Import("Ana", "Ana"), 0);
    guard->armed = true;
    EXPECT_NE(Import("Bruno", "Bruno"), 0);
    Unfill();
    EXPECT_NE(Import("Ana", "Ana de novo"), 0);  // would replace Ana
    Unfill();
    guard->armed = false;
    ExpectOnlyAna();
}

}  // namespace
