// SPDX-License-Identifier: Apache-2.0
// The commands a person runs on a full token, each against its tight lower bound:
//   - delete one identity: the library's delete of one name (the token read to find the
//     certificate's keys and to check no other certificate claims them, then the
//     destroys), against one raw listing (class, label and id of every object in one
//     call each) and the same destroys. The probe and rebuild that end the command are
//     the rebuild rows' work. Between runs the identity is stored again, with a key of
//     its own, outside the measurement.
//   - log in with the listing: the login dialog's accepted PIN (the login, then the
//     refresh that follows it: probe and rebuild, twice, with the private keys), on the
//     headless backend, against one C_Login, one search over every object and one read
//     per object. Between runs the client logs out again, outside the measurement.

// The platform's header before pkcs11.h, whose TRUE and FALSE are macros.
#include "bench/Workbench.h"

#include "bench/Benchmarks.h"
#include "bench/Identities.h"
#include "bench/PairedRun.h"
#include "bench/RatioTable.h"
#include "bench/RawPkcs11.h"
#include "presence/PresenceMonitor.h"
#include "session/ClientSession.h"

namespace {

constexpr double kMinTime = 0.5;
constexpr double kDeleteGoal = 1.2;
constexpr double kLoginGoal = 1.2;

// Stores the identity at index again, as it was before a run deleted it.
void StoreAgain(LoadedToken& loaded, int index) {
    RawSession session(loaded.Functions(), loaded.Slot(), true);
    session.Login(CKU_USER, loaded.UserPin());
    StoreBenchIdentity(loaded.Functions(), session.Handle(), index);
}

void DeleteIdentity(benchmark::State& state, const BenchToken& token) {
    Guarded(state, [&] {
        LoadedToken& loaded = workbench::Token(token);
        const SecretText& pin = loaded.UserPin();
        // Private keys show only under a login: the certificates and public keys tell.
        const auto objects = [&] {
            return RawCountObjects(loaded.Functions(), loaded.Slot(), CKO_CERTIFICATE) +
                   RawCountObjects(loaded.Functions(), loaded.Slot(), CKO_PUBLIC_KEY);
        };
        const long before = objects();
        int next = 0;
        const auto ours = [&] {
            const int index = next++ % token.identities;
            const std::string label = BenchIdentityLabel(index);
            const double seconds = Timed([&] {
                return loaded.Library().TokDeleteCertificate(label.c_str(), pin.c_str(),
                                                             static_cast<int>(pin.size())) == 0;
            });
            const bool whole = objects() == before - 2;
            StoreAgain(loaded, index);
            if (seconds >= 0 && whole) return seconds;
            state.SkipWithError("the delete did not take exactly one identity");
            return -1.0;
        };
        const auto bound = [&] {
            const int index = next++ % token.identities;
            const std::string label = BenchIdentityLabel(index);
            long destroyed = 0;
            const double seconds = Timed([&] {
                destroyed = RawDeleteLabelled(loaded.Functions(), loaded.Slot(), pin, label);
                return destroyed == 3;
            });
            StoreAgain(loaded, index);
            if (seconds >= 0) return seconds;
            state.SkipWithError("the raw delete did not destroy one identity");
            return -1.0;
        };
        RunPaired(state, ours, bound);
    });
}

void LoginWithListing(benchmark::State& state, const BenchToken& token) {
    Guarded(state, [&] {
        LoadedToken& loaded = workbench::Token(token);
        ClientWindow& client = workbench::Client(token, BackendKind::Headless);
        client.ForgetCachedPin();
        client.DropRecords();
        const SecretText& pin = loaded.UserPin();
        const long objects = 3L * token.identities;
        const auto ours = [&] {
            const double seconds = Timed([&] {
                // What the login dialog does once the token accepts the PIN.
                client.CachePin(pin);
                Session().refreshPending = 1;
                RefreshTwice();
                Session().refreshPending = 1;
                return true;
            });
            client.StopProbeTimer();
            const TreeCounts counts = client.CountTree();
            client.ForgetCachedPin();
            client.DropRecords();
            if (counts.topLevel == token.identities && counts.children == 2 * token.identities) return seconds;
            state.SkipWithError("the tree does not show the private keys after the login");
            return -1.0;
        };
        const auto bound = [&] {
            return Timed([&] {
                if (RawListAll(loaded.Functions(), loaded.Slot(), &pin) == objects) return true;
                state.SkipWithError("the raw listing did not read every object");
                return false;
            });
        };
        RunPaired(state, ours, bound);
        Session().refreshPending = 0;
    });
}

}  // namespace

void RegisterCommandBenchmarks(const BenchToken& token) {
    const int n = token.identities;
    const std::string deletion = BenchmarkName("delete", n);
    const std::string login = BenchmarkName("login", n);
    benchmark::RegisterBenchmark(deletion.c_str(), [token](benchmark::State& state) { DeleteIdentity(state, token); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->MinTime(kMinTime);
    benchmark::RegisterBenchmark(login.c_str(), [token](benchmark::State& state) { LoginWithListing(state, token); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->MinTime(kMinTime);
    AddComparison(
        {"delete one identity", n, {deletion, ""}, {deletion, kBoundCounter}, Comparison::Unit::Seconds, kDeleteGoal});
    AddComparison(
        {"log in with the listing", n, {login, ""}, {login, kBoundCounter}, Comparison::Unit::Seconds, kLoginGoal});
}
