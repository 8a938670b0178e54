// SPDX-License-Identifier: Apache-2.0
// The state the benchmarks share: the one token loaded and the one client window open on
// it. Each is replaced only when a benchmark asks for another, so the repeated runs of a
// benchmark (and the benchmarks of one token, registered together) do not pay for
// loading the module and opening the window again.
#pragma once

#include "bench/BenchToken.h"
#include "bench/ClientWindow.h"
#include "bench/LoadedToken.h"

namespace workbench {

// The token loaded (the window on another token is closed first).
LoadedToken& Token(const BenchToken& token);
// The main window on that backend over the token's library.
ClientWindow& Client(const BenchToken& token, BackendKind kind);
// Closes the window and unloads the token.
void CloseAll();

}  // namespace workbench
