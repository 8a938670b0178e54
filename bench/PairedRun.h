// SPDX-License-Identifier: Apache-2.0
// Measuring the client and its lower bound side by side: every iteration runs one of
// each, in turns (the bound first every other time, so neither always finds the module's
// caches warmed by the other). The iteration's time is the client's (manual time); the
// bound's average goes to the counter "bound". So the two numbers of a comparison come
// from the same moments of a run, which matters on a busy machine.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

inline constexpr char kBoundCounter[] = "bound";

// The seconds one call of work takes, or -1 when it returns false.
template <typename Work>
double Timed(Work&& work) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    if (!work()) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ours() and bound() return the seconds of what they measure (usually Timed(...)), or a
// negative value after reporting an error with state.SkipWithError.
template <typename Ours, typename Bound>
void RunPaired(benchmark::State& state, Ours&& ours, Bound&& bound) {
    static bool boundFirst = false;
    double boundSeconds = 0;
    for (auto _ : state) {
        boundFirst = !boundFirst;
        const double first = boundFirst ? bound() : ours();
        if (first < 0) break;
        const double second = boundFirst ? ours() : bound();
        if (second < 0) break;
        state.SetIterationTime(boundFirst ? second : first);
        boundSeconds += boundFirst ? first : second;
    }
    state.counters[kBoundCounter] = benchmark::Counter(boundSeconds, benchmark::Counter::kAvgIterations);
}
