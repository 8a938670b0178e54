// SPDX-License-Identifier: Apache-2.0
// Collecting medians and printing the table of ratios.
#include "bench/RatioTable.h"

#include <cstdio>
#include <utility>

namespace {

// Constructed on first call, so AddComparison works in whatever order the benchmarks register;
// rows print in the order comparisons were added.
std::vector<Comparison>& Comparisons() {
    static std::vector<Comparison> comparisons;
    return comparisons;
}

// GetAdjustedRealTime is in the run's own time unit, so dividing by that unit's multiplier gives
// seconds: 250 in microseconds / 1e6 = 0.00025 s. Only each counter's value is kept.
MedianReporter::Result ResultOf(const benchmark::BenchmarkReporter::Run& run) {
    MedianReporter::Result result;
    result.failed = run.error_occurred;
    result.error = run.error_message;
    result.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    for (const auto& [name, counter] : run.counters) result.counters[name] = counter.value;
    return result;
}

// The unit is chosen by magnitude: 0.00025 gives "250.0 us", 0.0042 gives "4.20 ms", and 2 gives
// "2.000 s".
std::string Duration(double seconds) {
    char text[32];
    if (seconds < 1e-3) {
        std::snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
    } else if (seconds < 1) {
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.3f s", seconds);
    }
    return text;
}

// The measure's value; 0 when the counter is missing.
double Value(const Measure& measure, const MedianReporter::Result& result) {
    if (measure.counter.empty()) return result.seconds;
    const auto found = result.counters.find(measure.counter);
    return found != result.counters.end() ? found->second : 0;
}

// Kilobytes are shown in MiB: 2048 gives "2.0 MiB".
std::string Quantity(Comparison::Unit unit, double value) {
    if (unit == Comparison::Unit::Seconds) return Duration(value);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", value / 1024);
    return text;
}

}  // namespace

void AddComparison(Comparison comparison) { Comparisons().push_back(std::move(comparison)); }

// From aggregates only the median is kept. Of the plain runs the first is kept, but a later run
// that reported an error replaces it, so a failure in any repetition is remembered. Every report
// is still passed on to the console.
void MedianReporter::ReportRuns(const std::vector<Run>& reports) {
    for (const Run& run : reports) {
        const std::string name = run.run_name.function_name;
        if (run.run_type == Run::RT_Aggregate) {
            if (run.aggregate_name == "median") m_medians[name] = ResultOf(run);
        } else if (!m_single.count(name) || run.error_occurred) {
            m_single[name] = ResultOf(run);
        }
    }
    ConsoleReporter::ReportRuns(reports);
}

// A failed plain run wins over the median so its error reaches the table. Otherwise the median is
// used, then the lone run, and nullptr when the benchmark never reported.
const MedianReporter::Result* MedianReporter::Find(const std::string& name) const {
    const auto single = m_single.find(name);
    if (single != m_single.end() && single->second.failed) return &single->second;
    const auto median = m_medians.find(name);
    if (median != m_medians.end()) return &median->second;
    return single != m_single.end() ? &single->second : nullptr;
}

TableSummary PrintRatioTable(std::ostream& out, const MedianReporter& results) {
    TableSummary summary;
    char line[256];
    std::snprintf(line, sizeof line, "%-32s %5s %12s %12s %7s %6s  %s\n", "measurement", "N", "ours", "lower bound",
                  "ratio", "goal", "met?");
    // 88 dashes underline the header.
    out << "\n" << line << std::string(88, '-') << "\n";
    for (const Comparison& comparison : Comparisons()) {
        const MedianReporter::Result* ours = results.Find(comparison.ours.benchmark);
        const MedianReporter::Result* bound = results.Find(comparison.bound.benchmark);
        // A comparison whose benchmark did not run is left out of the table and of both counts.
        if (ours == nullptr || bound == nullptr) continue;
        const std::string n = comparison.n > 0 ? std::to_string(comparison.n) : "-";
        if (ours->failed || bound->failed) {
            ++summary.failed;
            // When both sides failed, ours' error is the one shown.
            const std::string& error = ours->failed ? ours->error : bound->error;
            std::snprintf(line, sizeof line, "%-32s %5s  failed: %s\n", comparison.measurement.c_str(), n.c_str(),
                          error.c_str());
            out << line;
            continue;
        }
        const double oursValue = Value(comparison.ours, *ours);
        const double boundValue = Value(comparison.bound, *bound);
        // A bound of 0, such as a missing counter, gives ratio 0 and counts as missed. With ours
        // 1.1 ms and bound 1.0 ms, the ratio is 1.10x, which is at or under a goal of 1.2x, so the
        // row says yes.
        const double ratio = boundValue > 0 ? oursValue / boundValue : 0;
        const bool met = boundValue > 0 && ratio <= comparison.goal;
        if (!met) ++summary.missed;
        std::snprintf(line, sizeof line, "%-32s %5s %12s %12s %6.2fx %5.1fx  %s\n", comparison.measurement.c_str(),
                      n.c_str(), Quantity(comparison.unit, oursValue).c_str(),
                      Quantity(comparison.unit, boundValue).c_str(), ratio, comparison.goal, met ? "yes" : "NO");
        out << line;
    }
    return summary;
}
