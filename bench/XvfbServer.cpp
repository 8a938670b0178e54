// SPDX-License-Identifier: Apache-2.0
// Starting Xvfb with -displayfd: it writes the display number it took to that descriptor
// once it is ready for clients.
#include "bench/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace {

constexpr char kXvfb[] = "/usr/bin/Xvfb";
constexpr int kReadyTimeoutMs = 20000;
constexpr int kDisplayFd = 3;  // the descriptor the server is told to write its display to

// The line Xvfb writes to the display descriptor; empty when it never comes.
std::string ReadDisplayNumber(int fd) {
    std::string text;
    char buffer[32];
    pollfd waiting{fd, POLLIN, 0};
    while (text.find('\n') == std::string::npos && poll(&waiting, 1, kReadyTimeoutMs) > 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(0, end);
}

}  // namespace

XvfbServer::XvfbServer() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], kDisplayFd);  // the copy is not close-on-exec
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> arguments = {
        kXvfb, "-displayfd", std::to_string(kDisplayFd), "-nolisten", "tcp", "-screen", "0", "1024x768x24"};
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    const int spawned = posix_spawn(&m_pid, kXvfb, &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    const std::string number = spawned == 0 ? ReadDisplayNumber(ends[0]) : std::string();
    close(ends[0]);
    if (spawned != 0) throw std::runtime_error("cannot start Xvfb");
    if (number.empty()) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        throw std::runtime_error("Xvfb did not start");
    }
    m_display = ":" + number;
}

XvfbServer::~XvfbServer() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}
