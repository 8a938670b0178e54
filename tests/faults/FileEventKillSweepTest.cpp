// SPDX-License-Identifier: Apache-2.0
// Commands killed at every change of the token's files, not only between module calls.
//
// SoftHSM2 makes an object's file first and rewrites it once per attribute before the
// template's values (CKA_ID, the label, the key's numbers, the certificate's value)
// arrive, so a kill inside one C_CreateObject leaves an object without a name, a key of
// no size or a certificate with no value. Here the parent watches the token's folder
// (inotify) while a child process runs the command (a PKCS#12 import, and one that
// replaces an older copy), and kills the child at the kth object file written whole or
// removed, for k = 1 until the command completes. The parent runs real-time (else the
// child at the lowest priority) on the child's processor, so, woken by the change, it
// kills the child before it makes another. After each kill the token's first sight and a
// login must leave it holding the old contents or the complete new ones (TokenContents.h
// lists every object the login sees, nameless ones included), and no journal.
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/faults/FaultyLibrary.h"
#include "tests/faults/SweepCases.h"
#include "tests/faults/SweepPki.h"
#include "tests/faults/TokenContents.h"
#include "tests/support/SoftHsmToken.h"
#include "tests/support/TestPki.h"

namespace {

namespace fs = std::filesystem;

struct Files {
    std::string carol;  // a new identity, with a CA certificate not on the token yet
    std::string alice;  // the identity already on the token
};

int PinLength() { return static_cast<int>(std::strlen(kOldPin)); }

struct WritingCommand {
    const char* name;
    int (*run)(Pkcs11Library&, const Files&);
};

const WritingCommand kCommands[] = {
    {"ImportPkcs12",
     [](Pkcs11Library& library, const Files& files) {
         return library.TokImportPkcs12(files.carol.c_str(), kOldPin, PinLength(), kPkcs12Password, "Carol");
     }},
    {"ImportPkcs12Replacing",
     [](Pkcs11Library& library, const Files& files) {
         return library.TokImportPkcs12(files.alice.c_str(), kOldPin, PinLength(), kPkcs12Password, "Alice Nova");
     }},
};

// The changes a watch on the token's folders reports, one by one.
class StoreWatch {
public:
    explicit StoreWatch(const std::string& tokensDir) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // A file written whole, removed or renamed: a kill between two of these leaves
        // every file whole (one cut in the middle of its writing is the store guard's).
        constexpr std::uint32_t kChanges = IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_TO;
        for (const auto& entry : fs::directory_iterator(tokensDir)) {
            if (entry.is_directory()) (void)inotify_add_watch(m_fd, entry.path().c_str(), kChanges);
        }
        (void)inotify_add_watch(m_fd, tokensDir.c_str(), kChanges);
    }
    ~StoreWatch() { close(m_fd); }
    StoreWatch(const StoreWatch&) = delete;
    StoreWatch& operator=(const StoreWatch&) = delete;

    // Waits up to timeoutMs for changes; how many arrived.
    int Next(int timeoutMs) const {
        pollfd ready{m_fd, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) <= 0) return 0;
        alignas(inotify_event) std::array<char, 4096> buffer;
        const ssize_t got = read(m_fd, buffer.data(), buffer.size());
        int events = 0;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // The objects' files (the token's own among them); their locks and the
            // generation counter change around each of those.
            const std::string name = event->len > 0 ? event->name : "";
            if (name.size() > 7 && name.compare(name.size() - 7, 7, ".object") == 0) ++events;
        }
        return events;
    }

private:
    int m_fd;
};

class FileEventKillSweep : public ::testing::TestWithParam<WritingCommand> {
protected:
    void SetUp() override;

    std::string JournalDir() const { return m_token.Dir() + "/journal"; }
    std::unique_ptr<FaultyLibrary> Load() const {
        return std::make_unique<FaultyLibrary>(kSoPin, nullptr, JournalDir());
    }
    void FreshToken() const {
        fs::remove_all(m_token.TokenDir());
        fs::copy(m_prepared, m_token.TokenDir(), fs::copy_options::recursive);
        fs::remove_all(JournalDir());
    }
    TokenContents Contents() const { return ReadTokenContents(SoftHsmToken::ModulePath(), {kOldPin}); }
    // Runs the command in a child process killed at the kth change of the token's files
    // (never, for k = 0); the changes seen, and whether the kill came before it ended.
    int RunKilledAtChange(int k, bool& killed) const;

    SoftHsmToken m_token;
    testpki::TempDir m_dir;
    Files m_files;
    std::string m_prepared;
};

void FileEventKillSweep::SetUp() {
    using namespace testpki;
    const SweepAuthorities authorities = MakeSweepAuthorities();
    const TestCertificate alice = MakePerson(authorities.first, "Alice", "0A", {}, KeyType::Rsa2048);
    const TestCertificate carol = MakePerson(authorities.second, "Carol", "0D", {}, KeyType::Rsa2048);
    m_files.alice = m_dir.Write("alice.p12", MakePkcs12(alice, kPkcs12Password, false, {authorities.first.der}));
    m_files.carol = m_dir.Write("carol.p12", MakePkcs12(carol, kPkcs12Password, false, {authorities.second.der}));
    const int pin = PinLength();
    ASSERT_EQ(Load()->library->TokImportPkcs12(m_files.alice.c_str(), kOldPin, pin, kPkcs12Password, "Alice"), 0);
    m_prepared = m_token.Dir() + "/prepared";
    fs::copy(m_token.TokenDir(), m_prepared, fs::copy_options::recursive);
}

int FileEventKillSweep::RunKilledAtChange(int k, bool& killed) const {
    killed = false;
    const StoreWatch watch(m_token.TokenDir());
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    cpu_set_t all;
    sched_getaffinity(0, sizeof all, &all);
    sched_setaffinity(0, sizeof one, &one);
    // The parent takes the processor the moment a change wakes it: real-time where the
    // system allows it (root), else the child's lowest priority makes it likely.
    const sched_param realTime{1};
    const bool preempts = sched_setscheduler(0, SCHED_FIFO, &realTime) == 0;
    const pid_t child = fork();
    if (child == 0) {
        const sched_param idle{0};
        if (preempts) (void)sched_setscheduler(0, SCHED_IDLE, &idle);
        setpriority(PRIO_PROCESS, 0, 19);
        int code = 3;
        try {
            code = GetParam().run(*Load()->library, m_files) == 0 ? 0 : 1;
        } catch (...) {
        }
        _exit(code);
    }
    int changes = 0;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        changes += watch.Next(10);
        if (k > 0 && changes >= k && !killed) {
            kill(child, SIGKILL);
            killed = true;
        }
    }
    changes += watch.Next(0);
    const sched_param normal{0};
    if (preempts) (void)sched_setscheduler(0, SCHED_OTHER, &normal);
    sched_setaffinity(0, sizeof all, &all);
    killed = killed && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!killed) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the command failed unkilled";
    }
    return changes;
}

TEST_P(FileEventKillSweep, KilledAtEveryChangeOfTheStoreTheTokenHoldsTheOldOrTheNewContentsAndNoNamelessObject) {
    FreshToken();
    const TokenContents before = Contents();
    bool killed = false;
    const int changes = RunKilledAtChange(0, killed);
    const TokenContents after = Contents();
    ASSERT_NE(before, after);
    const auto wholeOrAbsent = [&](const TokenContents& left) { return left == before || left == after; };
    ASSERT_GT(changes, 0);
    int k = 1;
    for (killed = true; killed; ++k) {
        const std::string when = std::string(GetParam().name) + " killed at change " + std::to_string(k);
        FreshToken();
        (void)RunKilledAtChange(k, killed);
        {
            const std::unique_ptr<FaultyLibrary> loaded = Load();
            std::array<char, 32> label;
            std::array<signed char, 2> slot = {1, 1};
            EXPECT_EQ(loaded->library->TokCommand(TOKCMD_GET_INFO, label.data(), 32, slot.data(), 0, 0, 0), 0) << when;
            EXPECT_EQ(
                loaded->library->TokCommand(TOKCMD_LOGIN, const_cast<char*>(kOldPin), PinLength(), nullptr, 0, 0, 0), 0)
                << when << ": " << loaded->library->LastFailure();
        }
        const TokenContents left = Contents();
        EXPECT_TRUE(wholeOrAbsent(left)) << when << ": " << Describe(left) << "\nold: " << Describe(before)
                                         << "\nnew: " << Describe(after);
        EXPECT_TRUE(!fs::exists(JournalDir()) || fs::is_empty(JournalDir())) << when << ": the journal was kept";
        if (HasFailure()) break;  // one case told in full is enough to mend it
    }
    EXPECT_GE(k, changes / 2) << "the sweep stopped short of the command's changes";
}

INSTANTIATE_TEST_SUITE_P(Commands, FileEventKillSweep, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<WritingCommand>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
