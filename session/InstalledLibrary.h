// SPDX-License-Identifier: Apache-2.0
// The token library the client runs with: installed by the program at start, let go by
// the main window's close before the process ends without unwinding.
#pragma once

#include <memory>

#include "token/TokenLibrary.h"

// Makes library the one every token call goes to, owned here until released.
void InstallTokenLibrary(std::unique_ptr<TokenLibrary> library);
// Lets the installed token library go: its module is finalised and unloaded.
// Token calls fail as with no token from then on.
void ReleaseTokenLibrary();
