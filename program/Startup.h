// SPDX-License-Identifier: Apache-2.0
// Start-up before the main window: the composition root. It reads the settings, chooses
// the token library (the configured PKCS#11 module, the embedded software token by
// default) and installs it, then runs the main window on the backend in force.
#pragma once

#include <memory>

#include "platform/Platform.h"
#include "session/Settings.h"
#include "token/TokenLibrary.h"

// Runs the client on the backend in force; returns what the main window returns.
int RunClient(HINSTANCE instance);

// The token library start-up loads: with no Module set, the embedded SoftHSM2 token (its
// own configuration and random SO PIN); else the configured module as it stands, with
// the SoPin setting. A module that cannot be loaded is reported in a message box, and
// gives nullptr.
std::unique_ptr<TokenLibrary> LoadTokenLibrary(const Settings& settings);
