// SPDX-License-Identifier: Apache-2.0
// The tree rebuild: RefreshRepository with the real token library, without and with the
// PIN cached. On the headless backend it is measured against its lower bound: one
// session with ONE search over every token object and one C_GetAttributeValue per
// object for class, label and id together. With the PIN cached the client has logged
// in as its login dialog does, and its token library holds that login; a login is the
// application's, so the bound's session, in the same process, is logged in too and
// sees the private keys without a C_Login of its own. On the Qt backend (offscreen) it
// is set beside the headless rebuild, with the paint it leaves for the event loop.

// The platform's header before pkcs11.h, whose TRUE and FALSE are macros.
#include "bench/Workbench.h"

#include "bench/Benchmarks.h"
#include "bench/PairedRun.h"
#include "bench/RatioTable.h"
#include "bench/RawPkcs11.h"
#include "repository/Repository.h"

namespace {

constexpr double kMinTime = 0.5;
constexpr double kGoal = 1.2;
constexpr double kQtGoal = 3.0;

// A rebuild's tree: every certificate at top level, each of its keys under it.
bool TreeIsWhole(const ClientWindow& client, int identities, bool withPin) {
    const TreeCounts counts = client.CountTree();
    return counts.topLevel == identities && counts.children == identities * (withPin ? 2 : 1);
}

// Opens (or finds) the window, with the PIN cached or not.
ClientWindow& PrepareClient(const BenchToken& token, BackendKind kind, bool withPin) {
    LoadedToken& loaded = workbench::Token(token);
    ClientWindow& client = workbench::Client(token, kind);
    if (withPin) {
        client.CachePin(loaded.UserPin());
    } else {
        client.ForgetCachedPin();
    }
    client.DropRecords();
    return client;
}

void Rebuild(ClientWindow& client) {
    RefreshRepository();
    client.StopProbeTimer();
    client.Settle();
}

// A probe between two rebuilds, as the program's timer or a command puts one: a rebuild
// begun right as another ends takes that one's names and would list nothing.
void ProbeBetween() {
    char label[32];
    unsigned char slot[2] = {1, 1};
    (void)TokCommand(TOKCMD_GET_INFO, label, sizeof label, slot, 0, 0, 0);
}

void RebuildHeadless(benchmark::State& state, const BenchToken& token, bool withPin) {
    Guarded(state, [&] {
        ClientWindow& client = PrepareClient(token, BackendKind::Headless, withPin);
        LoadedToken& loaded = workbench::Token(token);
        // Certificates and public keys; under the login held, private keys too.
        const long objects = static_cast<long>(withPin ? 3 : 2) * token.identities;
        const auto ours = [&] {
            ProbeBetween();
            const double seconds = Timed([&] {
                Rebuild(client);
                return true;
            });
            if (TreeIsWhole(client, token.identities, withPin)) return seconds;
            state.SkipWithError("the tree does not show what the token holds");
            return -1.0;
        };
        const auto bound = [&] {
            return Timed([&] {
                if (RawListAll(loaded.Functions(), loaded.Slot(), nullptr) == objects) return true;
                state.SkipWithError("the raw listing did not read every object");
                return false;
            });
        };
        RunPaired(state, ours, bound);
        client.ForgetCachedPin();
        client.DropRecords();
    });
}

void RebuildQt(benchmark::State& state, const BenchToken& token, bool withPin) {
    Guarded(state, [&] {
        ClientWindow& client = PrepareClient(token, BackendKind::Qt, withPin);
        for (auto _ : state) {
            state.PauseTiming();
            ProbeBetween();
            state.ResumeTiming();
            Rebuild(client);
        }
        if (!TreeIsWhole(client, token.identities, withPin)) state.SkipWithError("the tree does not show the token");
        client.ForgetCachedPin();
    });
}

}  // namespace

void RegisterRebuildBenchmarks(const BenchToken& token, bool withPin) {
    const std::string what = withPin ? "rebuild-pin" : "rebuild";
    const int n = token.identities;
    const std::string headless = BenchmarkName(what, n);
    const std::string qt = BenchmarkName(what + "-qt", n);
    benchmark::RegisterBenchmark(headless.c_str(),
                                 [token, withPin](benchmark::State& state) { RebuildHeadless(state, token, withPin); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->MinTime(kMinTime);
    benchmark::RegisterBenchmark(qt.c_str(),
                                 [token, withPin](benchmark::State& state) { RebuildQt(state, token, withPin); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(kMinTime);
    const std::string label = withPin ? "rebuild with PIN" : "rebuild";
    AddComparison({label, n, {headless, ""}, {headless, kBoundCounter}, Comparison::Unit::Seconds, kGoal});
    AddComparison({label + ": Qt / headless", n, {qt, ""}, {headless, ""}, Comparison::Unit::Seconds, kQtGoal});
}
