// SPDX-License-Identifier: Apache-2.0
// One client per user: the lock and the socket in the user's private directory, a
// second start asking the first to raise its window, a crash leaving nothing stale, and
// the program itself started twice.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/Platform.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/SingleInstance.h"
#include "res/Resources.h"
#include "res/resource.h"
#include "tests/gui/GuiSupport.h"
#include "tests/support/TestPki.h"

namespace {

using namespace guitest;
using qtui::SingleInstance;
using Claim = SingleInstance::Claim;

// Timeout handed to AskToRaise wherever the test expects a live listener to answer; two seconds is
// ample on a loaded machine.
constexpr auto kPatience = std::chrono::seconds(2);

// lstat does not follow a final symlink, so this reports the link or directory itself; a failed
// call yields 0, which never matches an expected mode such as 0700.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// Dialog procedure that handles no message and returns FALSE for every one, so the main dialog
// opens without any program logic behind it.
INT_PTR QuietProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // The old value is copied into m_old before setenv runs, because the pointer from getenv may
    // be invalidated by the change. A null value unsets the variable instead of setting it.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (m_had) m_old = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // m_name keeps only the pointer it was given, so the name must outlive the object; the string
    // literals used here do.
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Name passed to setenv or unsetenv again on destruction.
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

TEST(SingleInstanceTest, ASecondStartAsksTheFirstToRaiseAndOtherSettingsDoNotMeet) {
    testpki::TempDir home;
    const std::string dir = home.path() + "/run";
    SingleInstance first(dir, "client");
    ASSERT_EQ(first.TryClaim(), Claim::First);
    // The first claim creates the missing directory with owner-only permissions.
    EXPECT_EQ(ModeOf(dir) & 0777, 0700u);
    int raised = 0;
    first.OnRaiseRequest([&raised] { ++raised; });

    SingleInstance second(dir, "client");
    EXPECT_EQ(second.TryClaim(), Claim::Running);
    // The second instance never claimed, so it can only reach the first through its socket; true
    // means the request was delivered.
    EXPECT_TRUE(second.AskToRaise(kPatience));
    EXPECT_TRUE(WaitFor([&] { return raised == 1; }));

    // Another settings file or data directory is another client.
    const std::string key = qtui::InstanceKey("/a/keldar-cliente.ini", "/a/data");
    // The key is 16 characters, is the same for the same pair of paths, and changes when either
    // path changes.
    EXPECT_EQ(key.size(), 16u);
    EXPECT_EQ(key, qtui::InstanceKey("/a/keldar-cliente.ini", "/a/data"));
    EXPECT_NE(key, qtui::InstanceKey("/b/keldar-cliente.ini", "/a/data"));
    EXPECT_NE(key, qtui::InstanceKey("/a/keldar-cliente.ini", "/b/data"));
    SingleInstance other(dir, key);
    EXPECT_EQ(other.TryClaim(), Claim::First);
    // Runs the event loop briefly so that any request wrongly routed to the first holder would
    // have reached its callback before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(raised, 1);
}

TEST(SingleInstanceTest, AHolderThatCrashedLeavesNothingStale) {
    testpki::TempDir home;
    const std::string dir = home.path() + "/run";
    // The child claims and then dies by SIGKILL. Exit code 3 marks a failed claim, which the
    // WIFSIGNALED assertion below then reports.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SingleInstance crashing(dir, "client");
        if (crashing.TryClaim() != Claim::First) _exit(3);
        raise(SIGKILL);  // no destructor runs: the socket file stays behind
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    // The probe only computes the socket path and never claims it. A zero wait is enough to fail,
    // because the file exists but nothing accepts on it.
    SingleInstance probe(dir, "client");
    ASSERT_TRUE(std::filesystem::exists(probe.SocketPath())) << "the crash left its socket file";
    EXPECT_FALSE(probe.AskToRaise(std::chrono::milliseconds(0))) << "nobody listens on it";

    // The new claim must succeed over the leftover file and then serve raise requests like any
    // fresh holder.
    SingleInstance next(dir, "client");
    ASSERT_EQ(next.TryClaim(), Claim::First);
    int raised = 0;
    next.OnRaiseRequest([&raised] { ++raised; });
    SingleInstance asking(dir, "client");
    EXPECT_EQ(asking.TryClaim(), Claim::Running);
    EXPECT_TRUE(asking.AskToRaise(kPatience));
    EXPECT_TRUE(WaitFor([&] { return raised == 1; }));
}

TEST(SingleInstanceTest, TheLockLivesOnlyInAPrivateDirectoryOfTheUser) {
    testpki::TempDir home;
    const std::string open = home.path() + "/open";
    // The directory is made with 0755 on purpose, so MakePrivateDirectory has to narrow it. A
    // symlink is refused even though it points at that now-private directory, and a claim through
    // the link reports Unavailable.
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    EXPECT_TRUE(qtui::MakePrivateDirectory(open));
    EXPECT_EQ(ModeOf(open) & 0777, 0700u) << "a wider mode is narrowed";
    const std::string link = home.path() + "/link";
    ASSERT_EQ(symlink(open.c_str(), link.c_str()), 0);
    EXPECT_FALSE(qtui::MakePrivateDirectory(link));
    EXPECT_EQ(SingleInstance(link, "client").TryClaim(), Claim::Unavailable);
    EXPECT_FALSE(qtui::MakePrivateDirectory("relative/path"));

    const std::string data = home.path() + "/data/keldar-cliente";
    const std::string runtime = home.path() + "/runtime";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    {
        // The inner scope restores the variable before the outer ScopedEnv removes it. A 0700
        // runtime directory is used directly; once it is made readable by others, the data
        // directory's run folder is used instead.
        ScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
        EXPECT_EQ(qtui::InstanceDirectory(data, ClientResources().programName), runtime + "/keldar-cliente");
        ASSERT_EQ(chmod(runtime.c_str(), 0755), 0);
        EXPECT_EQ(qtui::InstanceDirectory(data, ClientResources().programName), data + "/run")
            << "a runtime directory others can read";
    }
    ScopedEnv unset("XDG_RUNTIME_DIR", nullptr);
    // With no runtime variable at all, the same data fallback applies.
    EXPECT_EQ(qtui::InstanceDirectory(data, ClientResources().programName), data + "/run");
}

TEST(SingleInstanceTest, TheRequestBringsTheMainWindowToTheFront) {
    testpki::TempDir home;
    auto backend = std::make_unique<QtBackend>(ClientResources());
    // The backend is registered globally, so it is reset before the registration is cleared at the
    // end.
    SetBackend(backend.get());
    HWND main = backend->OpenDialogForTest(IDD_MAIN, QuietProc);
    ASSERT_NE(main, nullptr);
    QWidget* window = backend->WidgetOf(main);
    SingleInstance first(home.path() + "/run", "client");
    ASSERT_EQ(first.TryClaim(), Claim::First);
    first.OnRaiseRequest([&backend] { backend->RaiseMainWindow(); });

    QWidget other;
    other.show();
    other.activateWindow();
    // Another window takes focus and the main window is minimized, so the check below passes only
    // if raising both restores the window and activates it.
    window->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(WaitFor([&] { return other.isActiveWindow(); }));

    // A temporary instance that never claimed sends the request, just as a second program start
    // would.
    EXPECT_TRUE(SingleInstance(home.path() + "/run", "client").AskToRaise(kPatience));
    EXPECT_TRUE(WaitFor([&] { return window->isActiveWindow() && !window->isMinimized(); }));
    backend.reset();
    SetBackend(nullptr);
}

// The program itself, offscreen, on an embedded token in a home of its own.
TEST(SingleInstanceTest, TheProgramStartedTwiceLeavesOneClientRunning) {
    testpki::TempDir home;
    const QProcessEnvironment env = guitest::ProgramEnvironment(home.path());
    const auto start = [&env](QProcess& process) {
        process.setProcessEnvironment(env);
        // The child's stderr goes to the test's own stderr, so program errors show up in the test
        // log.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(KELDAR_CLIENT_PROGRAM), {});
        return process.waitForStarted(5000);
    };
    // The test expects the first program's socket directly under the runtime folder of this
    // private home.
    const std::filesystem::path sockets = home.path() + "/runtime/keldar-cliente";
    const auto listening = [&sockets] {
        std::error_code error;
        // The error_code overload makes a directory that does not exist yet yield no entries
        // instead of throwing, so early polls simply return false.
        for (const auto& entry : std::filesystem::directory_iterator(sockets, error))
            if (entry.path().extension() == ".socket") return true;
        return false;
    };

    QProcess first;
    ASSERT_TRUE(start(first));
    // The second start must wait until the first is listening; otherwise both might claim.
    ASSERT_TRUE(QTest::qWaitFor(listening, 10000)) << "the first start listens";
    QProcess second;
    ASSERT_TRUE(start(second));
    // The second process must end by itself with code 0 while the first keeps running.
    ASSERT_TRUE(second.waitForFinished(10000)) << "the second start ends by itself";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    // kill ends the first program without cleanup, just like the crash test.
    first.kill();
    first.waitForFinished(5000);

    // Killed, it leaves nothing that stops the next start.
    QProcess third;
    ASSERT_TRUE(start(third));
    // A third process still running after 1.5 seconds is taken to hold the claim; a process that
    // exits early would have found a holder.
    EXPECT_FALSE(third.waitForFinished(1500)) << "the next start runs as the one client";
    third.kill();
    third.waitForFinished(5000);
}

}  // namespace
