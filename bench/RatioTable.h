// SPDX-License-Identifier: Apache-2.0
// The final table: each measurement of the client beside its lower bound from the same
// run, and their ratio against the goal. The benchmarks register what they compare; a
// console reporter keeps the median of every benchmark's repetitions as it prints them.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

// One number of a benchmark's median: its time per iteration, or one of its counters.
struct Measure {
    std::string benchmark;
    std::string counter;  // empty: the time per iteration
};

struct Comparison {
    enum class Unit { Seconds, Kilobytes };
    std::string measurement;  // "probe", "rebuild", ...
    int n = 0;                // identities on the token (0: not applicable)
    Measure ours;
    Measure bound;
    Unit unit = Unit::Seconds;
    double goal = 0;  // the ratio ours / bound must stay at or under this
};

void AddComparison(Comparison comparison);

class MedianReporter : public benchmark::ConsoleReporter {
public:
    struct Result {
        double seconds = 0;  // per iteration
        std::map<std::string, double> counters;
        bool failed = false;
        std::string error;
    };

    void ReportRuns(const std::vector<Run>& reports) override;
    // The benchmark's median over its repetitions (its only run without repetitions).
    [[nodiscard]] const Result* Find(const std::string& name) const;

private:
    std::map<std::string, Result> m_medians;
    std::map<std::string, Result> m_single;
};

struct TableSummary {
    int missed = 0;  // goals not met
    int failed = 0;  // comparisons whose benchmark reported an error
};

// Prints the table of every comparison whose two benchmarks ran.
TableSummary PrintRatioTable(std::ostream& out, const MedianReporter& results);
