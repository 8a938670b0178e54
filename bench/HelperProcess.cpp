// SPDX-License-Identifier: Apache-2.0
// Starting the start-up helper with posix_spawn and an environment of its own, and
// reading its one-line report. The start time it measures from is taken right before
// the spawn and passed on its command line (CLOCK_MONOTONIC is one clock for every
// process), so the time includes loading the program and its libraries.
#include "bench/HelperProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

// Declared here so ChildEnvironment can walk the variables this process inherited.
extern char** environ;

namespace {

// A single deadline covers the whole read of a child's output; a child still holding its pipe open
// after 60 seconds is killed.
constexpr std::chrono::seconds kHelperDeadline{60};
// ParseReport searches the output for this prefix, so anything the child printed before the report
// is skipped.
constexpr char kReportPrefix[] = "startup ";
// Replaced in a child's arguments by the CLOCK_MONOTONIC nanoseconds of its spawn.
constexpr char kSincePlaceholder[] = "@since";

long long MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 3 s plus 250 ns gives 3000000250.
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The text before the first '='. For an entry with no '=', find returns npos and the whole string
// is taken.
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The inherited environment with the given variables put in (replacing those of the same name).
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& added) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string inherited(*entry);
        bool replaced = false;
        // An added "HOME=/x" drops the inherited HOME entry; every added variable is then appended
        // after the inherited ones.
        for (const std::string& variable : added) replaced = replaced || NameOf(variable) == NameOf(inherited);
        if (!replaced) result.push_back(inherited);
    }
    result.insert(result.end(), added.begin(), added.end());
    return result;
}

// The pointers point into texts, which must outlive their use and must not be resized. The
// trailing nullptr ends the list, as posix_spawn requires.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A pipe whose ends close themselves.
class Pipe {
public:
    Pipe() {
        int ends[2];
        // With O_CLOEXEC neither end stays open in the child after exec. Only the descriptors that
        // the dup2 actions install as stdout and stderr survive.
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        m_read = ends[0];
        m_write = ends[1];
    }
    ~Pipe() {
        CloseWriteEnd();
        if (m_read >= 0) close(m_read);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    [[nodiscard]] int ReadEnd() const { return m_read; }
    [[nodiscard]] int WriteEnd() const { return m_write; }
    // Safe to call twice: -1 marks the end closed, so the destructor does not close it again.
    void CloseWriteEnd() {
        if (m_write >= 0) close(m_write);
        m_write = -1;
    }

private:
    int m_read = -1;
    int m_write = -1;
};

// posix_spawn's list of file actions, destroyed with its owner.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    [[nodiscard]] posix_spawn_file_actions_t* Get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions{};
};

// Reads everything the child writes; false when the deadline passed first.
bool ReadUntilClosed(int fd, std::string& output) {
    const auto deadline = std::chrono::steady_clock::now() + kHelperDeadline;
    char buffer[4096];
    for (;;) {
        // The time left is recomputed on each pass, so retries after interruptions never extend
        // past the deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd waiting{fd, POLLIN, 0};
        const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // Zero means the poll timed out before any data or end of file arrived.
        if (ready <= 0) return false;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // A read of zero bytes is end of file, which comes only once every process holding the
        // write end has closed it.
        if (n <= 0) return true;
        output.append(buffer, static_cast<std::size_t>(n));
    }
}

int WaitFor(pid_t child) {
    int status = 0;
    // The wait is retried when interrupted. A child ended by a signal rather than an exit gives
    // -1.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ParseReport(const std::string& output, StartupSample& sample) {
    const std::size_t at = output.find(kReportPrefix);
    if (at == std::string::npos) return false;
    long long elapsedUs = 0;
    long residentKb = 0;
    int entries = -1;
    // All three fields must be present. For example, "startup elapsed_us=1500 vmrss_kb=20480
    // entries=30" gives 0.0015 s, 20480 KB and 30 entries.
    if (std::sscanf(output.c_str() + at, "startup elapsed_us=%lld vmrss_kb=%ld entries=%d", &elapsedUs, &residentKb,
                    &entries) != 3)
        return false;
    sample.seconds = static_cast<double>(elapsedUs) / 1e6;
    sample.residentKb = static_cast<double>(residentKb);
    sample.treeEntries = entries;
    return true;
}

}  // namespace

std::string StartupHelperPath() {
    // The helper is looked for beside the running benchmark binary. /proc/self/exe gives that
    // binary's actual path whatever the working directory.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path() / "keldar-bench-startup").string();
}

namespace {

struct ChildRun {
    int exitCode = -1;
    double seconds = 0;  // from just before the spawn to the end of its output
    std::string output;  // stdout and stderr together
};

// Runs a program to its end; arguments[0] is its path. Throws when it cannot start or hangs.
ChildRun RunChild(std::vector<std::string> arguments, const std::vector<std::string>& environment) {
    std::vector<std::string> environmentTexts = ChildEnvironment(environment);
    std::vector<char*> environmentPointers = Pointers(environmentTexts);
    Pipe output;
    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.Get(), output.WriteEnd(), STDOUT_FILENO);
    // Both streams go into the same pipe, so run.output interleaves stdout and stderr.
    posix_spawn_file_actions_adddup2(actions.Get(), output.WriteEnd(), STDERR_FILENO);

    // Taken after the environment is built and just before the spawn, so the child's time includes
    // exec and library loading but not that preparation.
    const long long since = MonotonicNanoseconds();
    for (std::string& argument : arguments) {
        if (argument == kSincePlaceholder) argument = std::to_string(since);
    }
    std::vector<char*> argumentPointers = Pointers(arguments);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, arguments[0].c_str(), actions.Get(), nullptr, argumentPointers.data(),
                                    environmentPointers.data());
    // The parent's copy of the write end must close before reading. Otherwise end of file never
    // arrives and every run would wait out the deadline.
    output.CloseWriteEnd();
    if (spawned != 0) throw std::runtime_error("cannot start " + arguments[0]);

    ChildRun run;
    if (!ReadUntilClosed(output.ReadEnd(), run.output)) {
        // On timeout the child is killed and reaped, so no zombie remains before the exception
        // reports what it had printed.
        kill(child, SIGKILL);
        WaitFor(child);
        throw std::runtime_error(arguments[0] + " did not finish: " + run.output);
    }
    // Timed to the end of the output, before reaping the child, so the time of waitpid is not
    // counted.
    run.seconds = static_cast<double>(MonotonicNanoseconds() - since) / 1e9;
    run.exitCode = WaitFor(child);
    return run;
}

}  // namespace

StartupSample RunStartupHelper(const std::string& mode, const std::vector<std::string>& environment) {
    const ChildRun run = RunChild({StartupHelperPath(), mode, kSincePlaceholder}, environment);
    StartupSample sample;
    if (run.exitCode != 0 || !ParseReport(run.output, sample))
        throw std::runtime_error("keldar-bench-startup " + mode + " failed (" + std::to_string(run.exitCode) +
                                 "): " + run.output);
    return sample;
}

// arguments[0] is passed to posix_spawn, which does not search PATH, so it must be a path to the
// program.
double TimeProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    const ChildRun run = RunChild(arguments, environment);
    if (run.exitCode != 0)
        throw std::runtime_error(arguments[0] + " failed (" + std::to_string(run.exitCode) + "): " + run.output);
    return run.seconds;
}

ProbeCpuSample RunProbeCpuHelper(const std::vector<std::string>& environment) {
    const ChildRun run = RunChild({StartupHelperPath(), "probe-cpu", kSincePlaceholder}, environment);
    const std::size_t at = run.output.find("probecpu ");
    double oursUs = 0;
    double boundUs = 0;
    if (run.exitCode != 0 || at == std::string::npos ||
        std::sscanf(run.output.c_str() + at, "probecpu ours_us=%lf bound_us=%lf", &oursUs, &boundUs) != 2)
        throw std::runtime_error("keldar-bench-startup probe-cpu failed (" + std::to_string(run.exitCode) +
                                 "): " + run.output);
    // The helper reports microseconds; both are converted to seconds, so 250 becomes 0.00025.
    return {oursUs / 1e6, boundUs / 1e6};
}
