// The benchmark families. Each registers the client's measurement ("<what>/<N>/keldar"),
// its lower bound ("<what>/<N>/bound") and the comparison of the two for the final table.
// main registers them grouped by token, so each token is loaded once.
#pragma once

#include <benchmark/benchmark.h>

#include <exception>
#include <string>

#include "bench/BenchToken.h"

// Presence probe (headless) against C_GetSlotList x2 + C_GetTokenInfo.
void RegisterProbeBenchmarks(const BenchToken& token);
// Tree rebuild, headless and Qt, without or with the PIN cached, against one search and
// one label read per object (and the login, with the PIN).
void RegisterRebuildBenchmarks(const BenchToken& token, bool withPin);
// Importing certificates from keldar.ini batches against storing them with C_CreateObject.
void RegisterImportBenchmarks(const BenchToken& token, int certificates);
// Start-up to the first window painted, and resident memory then, in child processes.
void RegisterStartupBenchmarks(const BenchToken& token);

std::string BenchmarkName(const std::string& what, int n, const std::string& side);

// Runs a benchmark's body; an exception becomes the benchmark's error.
template <typename Body>
void Guarded(benchmark::State& state, Body&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}
