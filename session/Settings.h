// SPDX-License-Identifier: Apache-2.0
// The client's settings: read once at start from one file, read-only afterwards.
#pragma once

#include <string>

#include "x509/SecureBytes.h"

struct Settings {
    std::string factoryPin = "MARIGOLD";
    std::string altFactoryPin = "Lanterns#4";
    // The PKCS#11 module; empty means the embedded software token.
    std::string module;
    // The security-officer PIN that formatting the configured module's token needs. No
    // default: the embedded token's own SO PIN is random and kept beside it.
    SecretText soPin;
};

struct SettingsResult {
    Settings settings;
    bool ok = true;
    std::string error;  // Windows-1252, for a message box; never holds a PIN
};

// The settings file: $XDG_CONFIG_HOME/keldar-cliente/keldar-cliente.ini (default
// ~/.config/keldar-cliente/keldar-cliente.ini); on Windows
// %APPDATA%\keldar-cliente\keldar-cliente.ini.
std::string SettingsFilePath();
// The folder that holds it.
std::string SettingsFolder();
// Reads the file; a missing file gives the defaults, a broken one an error and defaults.
SettingsResult LoadSettings(const std::string& path);
