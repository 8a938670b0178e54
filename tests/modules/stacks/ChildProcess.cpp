// SPDX-License-Identifier: Apache-2.0
// fork/exec of a stack's background program.
#include "tests/modules/stacks/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Any earlier child is stopped first, so one object owns at most one process. An empty argv
// returns false and leaves error untouched.
bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& logPath, std::string& error) {
    Stop();
    if (argv.empty()) return false;
    std::vector<char*> args;
    // execvp takes char* const[]. The strings stay alive in the child because fork copies the
    // parent's memory.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // O_APPEND keeps the output of a restarted daemon after the earlier output. O_CLOEXEC keeps
    // the original descriptor from reaching the program; only its dup2 copies do.
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0) {
        error = "cannot open " + logPath + ": " + std::strerror(errno);
        return false;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // A test process that dies without its teardown takes its daemons with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl ran, no death signal would ever come, so the child gives
        // up.
        if (getppid() != parent) _exit(127);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        setpgid(0, 0);  // a terminal's Ctrl-C reaches the test, which stops it by its id
        execvp(args[0], args.data());
        // This is reached only when exec failed. Running later reports the child as ended.
        _exit(127);
    }
    // The parent closes its copy of the log whether or not fork worked.
    close(log);
    if (child < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    m_pid = child;
    return true;
}

bool ChildProcess::Running() {
    if (m_pid <= 0) return false;
    int status = 0;
    // With WNOHANG, 0 means still running. A reaped pid and -1 both count as ended and clear
    // m_pid.
    const pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done == 0) return true;
    m_pid = -1;
    return false;
}

void ChildProcess::Stop() {
    if (!Running()) return;
    kill(m_pid, SIGTERM);
    if (!PollUntil(2000, [this] { return !Running(); })) {
        kill(m_pid, SIGKILL);
        int status = 0;
        // The wait is retried on EINTR so the killed child is always reaped.
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = -1;
}
