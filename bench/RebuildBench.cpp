// The tree rebuild: RefreshRepository with the real token library, on the headless
// backend and on the Qt backend (offscreen), without and with the PIN cached. Its lower
// bound is one session with one search and one label read per object of each class the
// rebuild lists (with the PIN: the login and the private keys too); the Qt rebuild is
// set beside the headless one.
#include <vector>

#include "app/PresenceMonitor.h"
#include "bench/Benchmarks.h"
#include "bench/RatioTable.h"
#include "bench/RawPkcs11.h"
#include "bench/Workbench.h"
#include "repository/Repository.h"

namespace {

constexpr double kMinTime = 0.3;
constexpr double kGoal = 1.5;
constexpr double kQtGoal = 3.0;

// A rebuild's tree: every certificate at top level, each of its keys under it.
bool TreeIsWhole(const ClientWindow& client, int identities, bool withPin) {
    const TreeCounts counts = client.CountTree();
    return counts.topLevel == identities && counts.children == identities * (withPin ? 2 : 1);
}

void RebuildOurs(benchmark::State& state, const BenchToken& token, BackendKind kind, bool withPin) {
    Guarded(state, [&] {
        LoadedToken& loaded = workbench::Token(token);
        ClientWindow& client = workbench::Client(token, kind);
        if (withPin) {
            client.CachePin(loaded.UserPin());
        } else {
            client.ForgetCachedPin();
        }
        client.DropRecords();
        for (auto _ : state) {
            RefreshRepository();
            client.StopProbeTimer();
            client.Settle();
        }
        if (!TreeIsWhole(client, token.identities, withPin)) state.SkipWithError("the tree does not show the token");
        client.ForgetCachedPin();
        client.DropRecords();
    });
}

void RebuildBound(benchmark::State& state, const BenchToken& token, bool withPin) {
    Guarded(state, [&] {
        LoadedToken& loaded = workbench::Token(token);
        std::vector<CK_OBJECT_CLASS> classes = {CKO_CERTIFICATE, CKO_PUBLIC_KEY};
        if (withPin) classes.push_back(CKO_PRIVATE_KEY);
        const long expected = static_cast<long>(classes.size()) * token.identities;
        const SecretText* pin = withPin ? &loaded.UserPin() : nullptr;
        for (auto _ : state) {
            if (RawListLabels(loaded.Functions(), loaded.Slot(), classes, pin) != expected) {
                state.SkipWithError("the raw listing did not read every label");
                break;
            }
        }
    });
}

}  // namespace

void RegisterRebuildBenchmarks(const BenchToken& token, bool withPin) {
    const std::string what = withPin ? "rebuild-pin" : "rebuild";
    const int n = token.identities;
    const std::string ours = BenchmarkName(what, n, "keldar");
    const std::string qt = BenchmarkName(what, n, "qt");
    const std::string bound = BenchmarkName(what, n, "bound");
    benchmark::RegisterBenchmark(ours.c_str(),
                                 [token, withPin](benchmark::State& state) {
                                     RebuildOurs(state, token, BackendKind::Headless, withPin);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(kMinTime);
    benchmark::RegisterBenchmark(bound.c_str(),
                                 [token, withPin](benchmark::State& state) { RebuildBound(state, token, withPin); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(kMinTime);
    benchmark::RegisterBenchmark(qt.c_str(),
                                 [token, withPin](benchmark::State& state) {
                                     RebuildOurs(state, token, BackendKind::Qt, withPin);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(kMinTime);
    const std::string label = withPin ? "rebuild with PIN" : "rebuild";
    AddComparison({label + " (headless)", n, ours, bound, "", kGoal});
    AddComparison({label + ": Qt / headless", n, qt, ours, "", kQtGoal});
}
