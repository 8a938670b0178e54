// SPDX-License-Identifier: Apache-2.0
// A background program a token stack runs (a daemon in the foreground, the card bridge):
// started with an argument vector, never a shell string, its output appended to a log
// file, and stopped by the process id it was given and by nothing else. The destructor
// stops it, so a failing test never leaves it behind, and a test process that crashes
// takes it along (the child asks for SIGTERM when its parent dies; pkcsslotd changes its
// group and so loses that request).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (looked up in PATH); false (and error set) when it could not run.
    [[nodiscard]] bool Start(const std::vector<std::string>& argv, const std::string& logPath, std::string& error);
    // SIGTERM, then SIGKILL if it has not ended within two seconds; waits for it.
    void Stop();
    // Whether it has not ended yet (reaps it if it has).
    [[nodiscard]] bool Running();
    [[nodiscard]] pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// Polls condition every 20 ms until it holds or timeoutMs passes; the last answer.
[[nodiscard]] inline bool PollUntil(int timeoutMs, const auto& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}
