// SPDX-License-Identifier: Apache-2.0
// Start-up: how long from starting the program until its first window is painted, and
// its resident memory then, each in a child process (keldar-bench-startup). The client
// runs its real start-up on the offscreen platform, its settings and embedded token
// pointing at a benchmark token; the bound is a bare Qt program that loads and
// initialises SoftHSM2 on the same token, finds its slot, lists the token once (one
// search, one read of class, label and id per object: the least a window that shows the
// token's contents must read) and shows one window with one line of text (text drawing
// brings in HarfBuzz, FreeType and a font, which every window of the client has too).
// Client and bare children take turns; medians over several of each.
//
// The presence probe on a real X server: the client's window on Xvfb through Qt's xcb
// platform, the CPU of each probe tick (the probe, its paint and its X11 traffic)
// against the bare probe calls plus one repaint of the status line, in the same child.
//
// Beside it, the same client start-up against OpenSC's pkcs11-tool listing the token
// (-O, its objects without login), both as whole processes: module loaded, token read,
// list shown.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/Benchmarks.h"
#include "bench/HelperProcess.h"
#include "bench/PairedRun.h"
#include "bench/RatioTable.h"
#include "bench/XvfbServer.h"
#include "token/softtoken/SoftToken.h"

namespace {

constexpr int kRepetitions = 9;
constexpr double kTimeGoal = 1.3;
constexpr double kMemoryGoal = 1.2;
// The client's listing stays ahead of the tool people use.
constexpr double kToolGoal = 1.0;
constexpr char kPkcs11Tool[] = "/usr/bin/pkcs11-tool";
constexpr double kProbeCpuGoal = 2.0;
constexpr int kProbeCpuRepetitions = 3;
constexpr char kResidentCounter[] = "vmrss_kb";
constexpr char kBoundResidentCounter[] = "bound_vmrss_kb";

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// The client's settings file and embedded-token directory, the latter's configuration
// naming the benchmark token's directory; and the variables that point the child there.
std::vector<std::string> PrepareEnvironment(const BenchToken& token) {
    const std::string root = BenchCacheDir() + "/startup-" + token.name;
    const std::string config = root + "/config";
    const std::string data = root + "/data";
    const std::string runtime = root + "/runtime";
    MakePrivateDirectory(config + "/keldar-cliente");
    MakePrivateDirectory(data + "/keldar-cliente");
    MakePrivateDirectory(runtime);
    WriteFile(config + "/keldar-cliente/keldar-cliente.ini", "[Keldar]\nModule=\n");
    // The client's store is the benchmark token's (a link to its directory), so start-up
    // checks it and keeps its last good copy as it would its own.
    const std::string store = data + "/keldar-cliente/tokens";
    std::error_code ignored;
    if (std::filesystem::read_symlink(store, ignored) != token.TokenDir()) {
        std::filesystem::remove_all(store, ignored);
        std::filesystem::create_directory_symlink(token.TokenDir(), store);
    }
    WriteFile(data + "/keldar-cliente/softhsm2.conf",
              "directories.tokendir = " + store + "\nobjectstore.backend = file\nlog.level = ERROR\n");
    // The embedded token's SO PIN file, as the client keeps it: without it every start
    // would try to take the store over from an earlier version.
    WriteFile(data + "/keldar-cliente/so-pin", kBenchSoPin);
    return {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + config, "XDG_DATA_HOME=" + data,
            "XDG_RUNTIME_DIR=" + runtime, "SOFTHSM2_CONF=" + token.ConfigPath()};
}

void Startup(benchmark::State& state, const BenchToken& token) {
    Guarded(state, [&] {
        const std::vector<std::string> environment = PrepareEnvironment(token);
        double residentKb = 0;
        double boundResidentKb = 0;
        const auto ours = [&] {
            const StartupSample sample = RunStartupHelper("client", environment);
            residentKb = sample.residentKb;
            if (sample.treeEntries == token.identities) return sample.seconds;
            state.SkipWithError(("the client's window shows " + std::to_string(sample.treeEntries) +
                                 " certificates, not " + std::to_string(token.identities))
                                    .c_str());
            return -1.0;
        };
        const auto bound = [&] {
            const StartupSample sample = RunStartupHelper("bare", environment);
            boundResidentKb = sample.residentKb;
            return sample.seconds;
        };
        // The first start takes the last good copy of the whole store; later ones keep it.
        (void)RunStartupHelper("client", environment);
        RunPaired(state, ours, bound);
        state.counters[kResidentCounter] = residentKb;
        state.counters[kBoundResidentCounter] = boundResidentKb;
    });
}

void ProbeOnXvfb(benchmark::State& state, const BenchToken& token) {
    Guarded(state, [&] {
        const XvfbServer server;
        std::vector<std::string> environment = PrepareEnvironment(token);
        for (std::string& variable : environment) {
            if (variable.rfind("QT_QPA_PLATFORM=", 0) == 0) variable = "QT_QPA_PLATFORM=xcb";
        }
        environment.push_back("DISPLAY=" + server.Display());
        double boundSeconds = 0;
        for (auto _ : state) {
            const ProbeCpuSample sample = RunProbeCpuHelper(environment);
            state.SetIterationTime(sample.oursSeconds);
            boundSeconds += sample.boundSeconds;
        }
        state.counters[kBoundCounter] = benchmark::Counter(boundSeconds, benchmark::Counter::kAvgIterations);
    });
}

void ToolListing(benchmark::State& state, const BenchToken& token) {
    Guarded(state, [&] {
        const std::vector<std::string> environment = PrepareEnvironment(token);
        const std::vector<std::string> tool = {kPkcs11Tool, "--module", DefaultSoftHsmModule(), "-O"};
        const auto ours = [&] { return RunStartupHelper("client", environment).seconds; };
        const auto bound = [&] { return TimeProgram(tool, environment); };
        RunPaired(state, ours, bound);
    });
}

}  // namespace

void RegisterProbeOnXvfbBenchmarks(const BenchToken& token) {
    const std::string name = BenchmarkName("probe-xvfb-cpu", token.identities);
    benchmark::RegisterBenchmark(name.c_str(), [token](benchmark::State& state) { ProbeOnXvfb(state, token); })
        ->Unit(benchmark::kMicrosecond)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(kProbeCpuRepetitions);
    AddComparison({"probe CPU per tick, Qt on Xvfb",
                   token.identities,
                   {name, ""},
                   {name, kBoundCounter},
                   Comparison::Unit::Seconds,
                   kProbeCpuGoal});
}

void RegisterToolListingBenchmarks(const BenchToken& token) {
    const std::string name = BenchmarkName("tool-listing", token.identities);
    benchmark::RegisterBenchmark(name.c_str(), [token](benchmark::State& state) { ToolListing(state, token); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(kRepetitions);
    AddComparison({"start-up / pkcs11-tool -O",
                   token.identities,
                   {name, ""},
                   {name, kBoundCounter},
                   Comparison::Unit::Seconds,
                   kToolGoal});
}

void RegisterStartupBenchmarks(const BenchToken& token) {
    const std::string name = BenchmarkName("startup", token.identities);
    benchmark::RegisterBenchmark(name.c_str(), [token](benchmark::State& state) { Startup(state, token); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(kRepetitions);
    AddComparison({"start-up to first window",
                   token.identities,
                   {name, ""},
                   {name, kBoundCounter},
                   Comparison::Unit::Seconds,
                   kTimeGoal});
    AddComparison({"start-up VmRSS",
                   token.identities,
                   {name, kResidentCounter},
                   {name, kBoundResidentCounter},
                   Comparison::Unit::Kilobytes,
                   kMemoryGoal});
}
