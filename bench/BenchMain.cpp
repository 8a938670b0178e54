// SPDX-License-Identifier: Apache-2.0
// keldar-bench: makes (or finds) the benchmark tokens, runs every benchmark with Google
// Benchmark, and ends with the table of ratios against the lower bounds. The Qt backend
// runs on the offscreen platform, set here before the QApplication exists. Without
// options each benchmark is repeated and only its aggregates are printed; any
// --benchmark_* option may be given (e.g. --benchmark_filter=probe). KELDAR_BENCH_5000=1
// adds tokens of 5000 identities (making one takes minutes, once).
#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/BenchToken.h"
#include "bench/Benchmarks.h"
#include "bench/RatioTable.h"
#include "bench/Workbench.h"

namespace {

constexpr int kSizes[] = {10, 100, 1000};
constexpr int kFullSize = 5000;
constexpr int kImportedCertificates = 100;

bool HasOption(int argc, char** argv, const std::string& name) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind(name, 0) == 0) return true;
    }
    return false;
}

// The options given, plus the defaults for those not given.
std::vector<std::string> OptionsWithDefaults(int argc, char** argv) {
    std::vector<std::string> options(argv, argv + argc);
    if (!HasOption(argc, argv, "--benchmark_repetitions")) options.push_back("--benchmark_repetitions=5");
    if (!HasOption(argc, argv, "--benchmark_report_aggregates_only") &&
        !HasOption(argc, argv, "--benchmark_display_aggregates_only"))
        options.push_back("--benchmark_report_aggregates_only=true");
    return options;
}

std::vector<int> Sizes() {
    std::vector<int> sizes(std::begin(kSizes), std::end(kSizes));
    const char* full = std::getenv("KELDAR_BENCH_5000");
    if (full != nullptr && std::string(full) == "1") sizes.push_back(kFullSize);
    return sizes;
}

void RegisterAll() {
    std::vector<BenchToken> sized;
    for (const int n : Sizes()) sized.push_back(EnsureBenchToken("n" + std::to_string(n), n));
    for (const BenchToken& token : sized) {
        RegisterProbeBenchmarks(token);
        RegisterRebuildBenchmarks(token, false);
        RegisterRebuildBenchmarks(token, true);
        RegisterCommandBenchmarks(token);
        RegisterImportBenchmarks(token, kImportedCertificates);
    }
    // A thousand pkcs11-tool processes make its bound: on the smallest token only.
    RegisterPkcs12ChainBenchmarks(sized.front());
    for (const BenchToken& token : sized) {
        RegisterStartupBenchmarks(token);
        RegisterToolListingBenchmarks(token);
        RegisterProbeOnXvfbBenchmarks(token);
    }
}

}  // namespace

std::string BenchmarkName(const std::string& what, int n) { return what + "/" + std::to_string(n); }

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt wants a private runtime directory and says so on every start without one.
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        const std::string runtime = BenchCacheDir() + "/runtime";
        try {
            MakePrivateDirectory(runtime);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        } catch (const std::exception&) {
            // Only a warning is lost.
        }
    }
    QApplication application(argc, argv);

    std::vector<std::string> options = OptionsWithDefaults(argc, argv);
    std::vector<char*> pointers;
    for (std::string& option : options) pointers.push_back(option.data());
    int count = static_cast<int>(pointers.size());
    benchmark::Initialize(&count, pointers.data());
    if (benchmark::ReportUnrecognizedArguments(count, pointers.data())) return 2;

    try {
        RegisterAll();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench: %s\n", error.what());
        return 1;
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    workbench::CloseAll();
    const TableSummary summary = PrintRatioTable(std::cout, reporter);
    std::cout << summary.missed << " goal(s) missed, " << summary.failed << " measurement(s) failed.\n";
    benchmark::Shutdown();
    // A missed goal is a finding, not a failure of the run; a benchmark that failed is.
    return summary.failed == 0 ? 0 : 1;
}
