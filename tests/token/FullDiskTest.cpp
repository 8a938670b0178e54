// SPDX-License-Identifier: Apache-2.0
// The embedded store on a full disk: its data directory is a 700 KiB tmpfs. A command
// that would write to a full store is refused before it touches the token; one during
// which the disk fills up fails, and the last good copy goes back in place of what it
// left half written. Either way the token keeps what it held, a replacing import keeps
// the identity it would replace, and no empty object file is left behind.
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "commands/FailureDetail.h"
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
    bool OutOfRoom() const override { return m_inner.OutOfRoom(); }
    std::string Folder() const override { return m_inner.Folder(); }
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
    std::uint64_t Free() const {
        struct statvfs info {};
        return statvfs(m_dir.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize : 0;
    }
    // Takes all the room but bytes (in whole pages: it is a tmpfs).
    void LeaveFree(std::uint64_t bytes) {
        const std::uint64_t free = Free();
        ASSERT_GT(free, bytes);
        std::ofstream filler(Filler(), std::ios::binary | std::ios::trunc);
        const std::string block(4096, 'x');
        for (std::uint64_t left = (free - bytes) / 4096; left > 0; --left) filler.write(block.data(), block.size());
        ASSERT_TRUE(filler.flush());
    }
    // The store's files, by path.
    Names StoreFileNames() const {
        Names names;
        for (const auto& entry : fs::recursive_directory_iterator(TokensDir())) names.push_back(entry.path().string());
        std::sort(names.begin(), names.end());
        return names;
    }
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

TEST_F(FullDisk, WritesToAFullStoreAreRefusedAsSuchAndTheTokenKeepsWhatItHeld) {
    ASSERT_TRUE(Start().ok);
    ASSERT_EQ(Import("Ana", "Ana"), 0);
    Fill();
    EXPECT_EQ(Import("Bruno", "Bruno"), TOK_ERR_STORE_FULL);
    EXPECT_EQ(Import("Ana", "Ana de novo"), TOK_ERR_STORE_FULL);  // would replace Ana
    EXPECT_EQ(Login(), TOK_ERR_STORE_FULL);                       // a login rewrites the token file
    EXPECT_NE(Library().LastFailure().find("store"), std::string::npos) << Library().LastFailure();
    // After a restart too, a login the disk has no room for is not taken for a wrong PIN.
    ASSERT_TRUE(Start().ok);
    EXPECT_EQ(Login(), TOK_ERR_STORE_FULL);
    // The person reads that the disk is full, and where.
    SetTokenLibrary(&Library());
    const char* detail = LoginFailureDetail(TOK_ERR_STORE_FULL);
    SetTokenLibrary(nullptr);
    ASSERT_NE(detail, nullptr);
    EXPECT_NE(std::string(detail).find("O disco est\xE1 cheio"), std::string::npos) << detail;
    EXPECT_NE(std::string(detail).find("\"" + m_dir + "\""), std::string::npos) << detail;
    Unfill();
    ExpectOnlyAna();
}

TEST_F(FullDisk, TheRoomCheckAsksWhatAnImportReallyWritesAndRefusesOneThatDoesNotFitBeforeWriting) {
    ASSERT_TRUE(Start().ok);
    ASSERT_EQ(Import("Ana", "Ana"), 0);
    ASSERT_EQ(Login(), 0);  // the copy holds Ana
    // What an import really takes: its files, and their copy at the next command.
    const std::uint64_t before = Free();
    ASSERT_EQ(Import("Bruno", "Bruno"), 0);
    ASSERT_EQ(Login(), 0);
    const std::uint64_t used = before - Free();

    LeaveFree(used + 48 * 1024);
    EXPECT_EQ(Import("Carla", "Carla"), 0) << "room for it, and a little more: " << used << " used";
    Unfill();

    ASSERT_EQ(Login(), 0);
    LeaveFree(used / 2);
    const Names storeBefore = StoreFileNames();
    EXPECT_EQ(Import("Dora", "Dora"), TOK_ERR_STORE_FULL);
    EXPECT_EQ(StoreFileNames(), storeBefore) << "refused before anything was written";
    Unfill();
    EXPECT_EQ(Certificates(), (Names{"Ana", "Bruno", "Carla"}));
}

TEST_F(FullDisk, ACommandDuringWhichTheDiskFillsFailsAndTheLastGoodCopyGoesBack) {
    auto guard = std::make_shared<FillingGuard>(m_dir, [this] { Fill(); });
    ASSERT_TRUE(Start(guard).ok);
    ASSERT_EQ(Import("Ana", "Ana"), 0);
    guard->armed = true;
    EXPECT_EQ(Import("Bruno", "Bruno"), TOK_ERR_STORE_FULL);
    Unfill();
    EXPECT_NE(Import("Ana", "Ana de novo"), 0);  // would replace Ana
    Unfill();
    guard->armed = false;
    ExpectOnlyAna();
}

}  // namespace
