// The presence probe: ProbeToken on the headless backend with the real token library,
// against the least a probe can ask the module (the slot list twice, the token's
// information once).
#include "app/PresenceMonitor.h"
#include "bench/Benchmarks.h"
#include "bench/RatioTable.h"
#include "bench/RawPkcs11.h"
#include "bench/Workbench.h"

namespace {

constexpr double kMinTime = 0.2;
constexpr double kGoal = 1.2;

void ProbeOurs(benchmark::State& state, const BenchToken& token) {
    Guarded(state, [&] {
        ClientWindow& client = workbench::Client(token, BackendKind::Headless);
        client.DropRecords();
        for (auto _ : state) {
            if (ProbeToken() != 0) {
                state.SkipWithError("the probe did not find the token");
                break;
            }
        }
        client.StopProbeTimer();
        client.DropRecords();
    });
}

void ProbeBound(benchmark::State& state, const BenchToken& token) {
    Guarded(state, [&] {
        LoadedToken& loaded = workbench::Token(token);
        for (auto _ : state) {
            if (!RawProbe(loaded.Functions(), loaded.SlotPosition())) {
                state.SkipWithError("the raw probe did not find the token");
                break;
            }
        }
    });
}

}  // namespace

void RegisterProbeBenchmarks(const BenchToken& token) {
    const std::string ours = BenchmarkName("probe", token.identities, "keldar");
    const std::string bound = BenchmarkName("probe", token.identities, "bound");
    benchmark::RegisterBenchmark(ours.c_str(), [token](benchmark::State& state) { ProbeOurs(state, token); })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime()
        ->MinTime(kMinTime);
    benchmark::RegisterBenchmark(bound.c_str(), [token](benchmark::State& state) { ProbeBound(state, token); })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime()
        ->MinTime(kMinTime);
    AddComparison({"probe", token.identities, ours, bound, "", kGoal});
}
