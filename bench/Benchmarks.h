// SPDX-License-Identifier: Apache-2.0
// The benchmark families. Each registers benchmarks named "<what>/<N>" that measure the
// client and its lower bound side by side (PairedRun.h), and the comparisons of the two
// for the final table. main registers them grouped by token, so each token is loaded once.
#pragma once

#include <benchmark/benchmark.h>

#include <exception>
#include <string>

#include "bench/BenchToken.h"

// Presence probe (headless) against C_GetSlotList x2 + C_GetTokenInfo.
void RegisterProbeBenchmarks(const BenchToken& token);
// Tree rebuild, headless and Qt, without or with the PIN cached, against one search over
// every object and one read of class, label and id per object (with the PIN, under the
// login the client holds).
void RegisterRebuildBenchmarks(const BenchToken& token, bool withPin);
// Deleting one identity, and logging in with the listing that follows, each against its
// raw lower bound (CommandBench.cpp).
void RegisterCommandBenchmarks(const BenchToken& token);
// Importing certificates chosen in the file dialog onto a token already holding its
// identities, against one raw listing and storing them with C_CreateObject.
void RegisterImportBenchmarks(const BenchToken& token, int certificates);
// Importing a PKCS#12 file of a person's certificate and its chain of 999 CA
// certificates, against pkcs11-tool writing the same objects one process each.
void RegisterPkcs12ChainBenchmarks(const BenchToken& token);
// Start-up to the first window painted, and resident memory then, in child processes,
// against a bare Qt window plus one raw listing of the token.
void RegisterStartupBenchmarks(const BenchToken& token);
// CPU per probe tick of the client on a real X server (Xvfb), against the bare probe
// calls plus one repaint of the status line.
void RegisterProbeOnXvfbBenchmarks(const BenchToken& token);
// The client's start-up (its tree listed and shown) beside OpenSC's pkcs11-tool -O
// listing the same token, both whole processes.
void RegisterToolListingBenchmarks(const BenchToken& token);

// "<what>/<n>", the name the table and --benchmark_filter know a benchmark by.
std::string BenchmarkName(const std::string& what, int n);

// Runs a benchmark's body; an exception becomes the benchmark's error.
template <typename Body>
void Guarded(benchmark::State& state, Body&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}
