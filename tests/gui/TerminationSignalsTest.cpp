// SPDX-License-Identifier: Apache-2.0
// The program itself, asked to end by a signal (a shutdown, kill, Ctrl+C, the terminal
// closed), ends as its close button ends it: exit code 1, after wiping and finalising,
// with nothing of a command left behind.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "tests/gui/GuiSupport.h"
#include "tests/support/TestPki.h"

namespace {

struct SignalCase {
    const char* what;
    int signal;
};

class TerminationSignals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(TerminationSignals, CloseTheProgramAsItsCloseButtonDoes) {
    testpki::TempDir home;
    const std::filesystem::path data = home.path() + "/data/keldar-cliente";
    QProcess program;
    program.setProcessEnvironment(guitest::ProgramEnvironment(home.path()));
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(KELDAR_CLIENT_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    // The embedded token's configuration is written once the client has begun its start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(data / "softhsm2.conf"); }, 20000));
    QTest::qWait(1500);  // its window opens meanwhile
    ASSERT_EQ(kill(static_cast<pid_t>(program.processId()), GetParam().signal), 0);

    ASSERT_TRUE(program.waitForFinished(20000)) << "the program ends";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "not killed by the signal";
    EXPECT_EQ(program.exitCode(), 1);
    for (const auto& entry : std::filesystem::directory_iterator(data))
        EXPECT_EQ(entry.path().filename().string().rfind("write-journal-", 0), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignals,
                         ::testing::Values(SignalCase{"term", SIGTERM}, SignalCase{"int", SIGINT},
                                           SignalCase{"hup", SIGHUP}),
                         [](const ::testing::TestParamInfo<SignalCase>& tested) {
                             return std::string(tested.param.what);
                         });

}  // namespace
