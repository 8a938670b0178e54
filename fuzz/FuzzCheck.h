// SPDX-License-Identifier: Apache-2.0
// The fuzz targets' invariant check: a broken invariant names itself and aborts, so
// libFuzzer keeps the input that broke it as a crash artifact.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void FuzzCheckFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "ERROR: fuzz invariant broken at %s:%d: %s\n", file, line, condition);
    std::abort();
}

#define FUZZ_CHECK(condition) ((condition) ? static_cast<void>(0) : FuzzCheckFailed(#condition, __FILE__, __LINE__))
