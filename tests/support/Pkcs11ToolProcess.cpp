// SPDX-License-Identifier: Apache-2.0
// fork/exec with captured output. (Windows: tests/windows/ProgramRunnerWin32.cpp.)
#ifndef _WIN32
#include "tests/support/Pkcs11ToolProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Leaves fd at -1 after closing, so a second call on the same descriptor does nothing.
void CloseIfOpen(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& standardInput) {
    ProgramResult result;
    // An empty argv returns exitCode -1 and no output, without forking.
    if (argv.empty()) return result;
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    int output[2] = {-1, -1};
    int input[2] = {-1, -1};
    // O_CLOEXEC makes the child's inherited pipe descriptors close at exec. Only the dup2 copies
    // on 0, 1 and 2, which do not carry the flag, stay open in the program.
    if (pipe2(output, O_CLOEXEC) != 0) return result;
    if (pipe2(input, O_CLOEXEC) != 0) {
        CloseIfOpen(output[0]);
        CloseIfOpen(output[1]);
        return result;
    }
    const pid_t child = fork();
    // Standard output and standard error go into the same pipe, which is why the output is
    // interleaved. Exit status 127 means execvp failed, for example when the program is not in
    // PATH.
    if (child == 0) {
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent must drop its copy of the write end of output, or the read loop below would never
    // see end-of-file.
    CloseIfOpen(input[0]);
    CloseIfOpen(output[1]);
    if (child < 0) {
        CloseIfOpen(input[1]);
        CloseIfOpen(output[0]);
        return result;
    }
    // A child that exits without reading its input must not kill the test with SIGPIPE.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    // The previous SIGPIPE disposition is put back once the input is closed, so the ignore lasts
    // only while writing.
    sigaction(SIGPIPE, &ignore, &previous);
    std::size_t written = 0;
    while (written < standardInput.size()) {
        const ssize_t n = write(input[1], standardInput.data() + written, standardInput.size() - written);
        // EINTR is retried. Any other error or a zero-byte write stops feeding, and the input
        // still gets closed.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    CloseIfOpen(input[1]);
    sigaction(SIGPIPE, &previous, nullptr);

    char buffer[4096];
    for (;;) {
        const ssize_t n = read(output[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    CloseIfOpen(output[0]);
    int status = 0;
    // The wait comes after the output is drained. A child killed by a signal gives exitCode -1.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

#endif
