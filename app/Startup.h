// SPDX-License-Identifier: Apache-2.0
// Start-up before the main window: the settings, the token library over the configured
// PKCS#11 module (the embedded software token by default), then the main window.
#pragma once

#include <memory>

#include "app/Settings.h"
#include "platform/Platform.h"
#include "token/TokenLibrary.h"

// Runs the client on the backend in force; returns what the main window returns.
int RunClient(HINSTANCE instance);

// Makes library the one every token call goes to, owned here until released.
void InstallTokenLibrary(std::unique_ptr<TokenLibrary> library);
// Lets the installed token library go: its module is finalised and unloaded.
// Token calls fail as with no token from then on. The window's close calls it before the
// process ends without unwinding.
void ReleaseTokenLibrary();
// The token library start-up loads: with no Module set, the embedded SoftHSM2 token (its
// own configuration and random SO PIN); else the configured module as it stands, with
// the SoPin setting. A module that cannot be loaded is reported in a message box, and
// gives nullptr.
std::unique_ptr<TokenLibrary> LoadTokenLibrary(const Settings& settings);
