// SPDX-License-Identifier: Apache-2.0
// A crash while logged in leaves the PIN in no core file: the client is not dumpable,
// and the pages that hold its secrets are left out of any core the system writes all
// the same.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/WipedBuffer.h"
#include "platform/headless/HeadlessBackend.h"
#include "program/Startup.h"
#include "res/Resources.h"
#include "res/resource.h"
#include "session/ClientSession.h"
#include "tests/support/TestPki.h"
#include "x509/SecretPages.h"
#include "x509/SecureBytes.h"

namespace {

// Whether the system writes cores as files named core... in the crashing process's
// folder (a pipe to a collector, or a path elsewhere, cannot be looked at here).
bool CoresLandInTheWorkingFolder() {
    std::ifstream pattern("/proc/sys/kernel/core_pattern");
    std::string line;
    std::getline(pattern, line);
    return line.rfind("core", 0) == 0;
}

bool HoldsACore(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("core", 0) == 0) return true;
    return false;
}

// The client's start, as the program runs it, on the embedded token of a fresh home:
// the person logs in (the factory PIN, then a PIN of their own), then the client
// crashes with cores allowed. It tells what it saw before dying.
[[noreturn]] void CrashLoggedIn(const std::string& home) {
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    if (chdir(home.c_str()) != 0) std::_Exit(10);
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    if (setrlimit(RLIMIT_CORE, &unlimited) != 0) std::_Exit(11);
    headless::HeadlessBackend ui{ClientResources()};
    SetBackend(&ui);
    ui.OnDialog(IDD_MAIN, [&ui](HWND main) {
        ui.OnDialog(IDD_LOGIN, [&ui](HWND login) {
            ui.Type(login, IDC_PIN, "MARIGOLD");
            ui.Click(login, IDC_LOGIN_OK);
            ui.Type(login, IDC_NEW_PIN, "queda-1234");
            ui.Type(login, IDC_CONFIRM_PIN, "queda-1234");
            ui.Click(login, IDC_LOGIN_OK);
        });
        ui.Click(main, IDC_CONFIGURE);
        std::fprintf(stderr, "pin cached %d, dumpable %d, cached PIN out of core %d\n",
                     std::string(Session().pin) == "queda-1234", prctl(PR_GET_DUMPABLE, 0, 0, 0, 0),
                     LeftOutOfCore(Session().pin));
        std::abort();
    });
    RunClient(nullptr);
    std::_Exit(12);
}

TEST(CoreDumpTest, AClientThatCrashesWhileLoggedInWritesNoCoreAndKeepsThePinOutOfOne) {
    testpki::TempDir home;
    EXPECT_EXIT(CrashLoggedIn(home.path()), ::testing::KilledBySignal(SIGABRT),
                "pin cached 1, dumpable 0, cached PIN out of core 1");
    if (CoresLandInTheWorkingFolder()) {
        EXPECT_FALSE(HoldsACore(home.path()));
    }
}

// Each kind of secret buffer keeps its bytes in pages a core leaves out; an ordinary
// string beside them does not, which shows the check tells them apart.
TEST(CoreDumpTest, EverySecretBufferLivesInPagesLeftOutOfACore) {
    const SecretText pin("1234-pin", 8);
    const SecretText longPassword(std::string(5000, 'p'));
    SecureBytes key(300, 0x5A);
    WipedBuffer<32> typed;
    const std::string ordinary(4096, 'o');
    EXPECT_TRUE(LeftOutOfCore(pin.c_str()));
    EXPECT_TRUE(LeftOutOfCore(longPassword.c_str()));
    EXPECT_TRUE(LeftOutOfCore(key.data()));
    EXPECT_TRUE(LeftOutOfCore(typed.c_str()));
    EXPECT_FALSE(LeftOutOfCore(ordinary.data()));
}

}  // namespace
