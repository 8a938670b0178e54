// SPDX-License-Identifier: Apache-2.0
// Running keldar-bench-startup, the child that times a start-up, and reading its report.
#pragma once

#include <string>
#include <vector>

struct StartupSample {
    double seconds = 0;     // from just before the child was started to its first window painted
    double residentKb = 0;  // VmRSS at that moment
    int treeEntries = -1;   // top-level tree entries of the client's window (-1: bare)
};

// keldar-bench-startup next to this program.
std::string StartupHelperPath();

// Runs the helper in mode "client" or "bare" with these variables added to the
// environment ("NAME=value"). Throws std::runtime_error when it fails or hangs.
StartupSample RunStartupHelper(const std::string& mode, const std::vector<std::string>& environment);

// Runs a program (arguments[0] its path) to its end with these variables added to the
// environment, its output read and dropped; the seconds from just before its start to
// its end. Throws std::runtime_error when it fails or hangs.
double TimeProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment);

struct ProbeCpuSample {
    double oursSeconds = 0;   // median CPU of a probe tick in the client on screen
    double boundSeconds = 0;  // median CPU of the bare probe calls plus one status-line repaint
};

// Runs the helper in mode "probe-cpu" with these variables added to the environment.
// Throws std::runtime_error when it fails or hangs.
ProbeCpuSample RunProbeCpuHelper(const std::vector<std::string>& environment);
