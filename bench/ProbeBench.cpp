// SPDX-License-Identifier: Apache-2.0
// The presence probe: ProbeToken on the headless backend with the real token library,
// against the least a probe can ask the module (the slot list twice, the token's
// information once).
#include "presence/PresenceMonitor.h"
// The platform's header before pkcs11.h, whose TRUE and FALSE are macros.
#include "bench/Workbench.h"

#include "bench/Benchmarks.h"
#include "bench/PairedRun.h"
#include "bench/RatioTable.h"
#include "bench/RawPkcs11.h"

namespace {

constexpr double kMinTime = 0.3;
constexpr double kGoal = 1.2;

void Probe(benchmark::State& state, const BenchToken& token) {
    Guarded(state, [&] {
        LoadedToken& loaded = workbench::Token(token);
        ClientWindow& client = workbench::Client(token, BackendKind::Headless);
        client.DropRecords();
        const auto ours = [&] {
            return Timed([&] {
                if (ProbeToken() == 0) return true;
                state.SkipWithError("the probe did not find the token");
                return false;
            });
        };
        const auto bound = [&] {
            return Timed([&] {
                if (RawProbe(loaded.Functions(), loaded.SlotPosition())) return true;
                state.SkipWithError("the raw probe did not find the token");
                return false;
            });
        };
        RunPaired(state, ours, bound);
        client.StopProbeTimer();
        client.DropRecords();
    });
}

}  // namespace

void RegisterProbeBenchmarks(const BenchToken& token) {
    const std::string name = BenchmarkName("probe", token.identities);
    benchmark::RegisterBenchmark(name.c_str(), [token](benchmark::State& state) { Probe(state, token); })
        ->Unit(benchmark::kMicrosecond)
        ->UseManualTime()
        ->MinTime(kMinTime);
    AddComparison({"probe", token.identities, {name, ""}, {name, kBoundCounter}, Comparison::Unit::Seconds, kGoal});
}
