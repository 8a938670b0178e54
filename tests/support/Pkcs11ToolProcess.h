// SPDX-License-Identifier: Apache-2.0
// Running a helper program in tests (pkcs11-tool, softhsm2-util, openssl): fork and exec
// with an argument vector, never a shell string, and its output captured.
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
    int exitCode = -1;   // -1 when it could not run or was killed by a signal
    std::string output;  // standard output and standard error, interleaved
};

// Runs argv[0] (looked up in PATH) with the arguments argv[1..]; standardInput is fed
// to it, then its input is closed.
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& standardInput = {});
