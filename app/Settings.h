// The client's settings: read once at start from one file, read-only afterwards.
#pragma once

#include <string>

struct Settings {
    std::string factoryPin = "MARIGOLD";
    std::string altFactoryPin = "Lanterns#4";
    // The PKCS#11 module; empty means the embedded software token.
    std::string module;
    // The token's security-officer PIN, which formatting a PKCS#11 token needs.
    std::string soPin = "Keldar-SO-2024";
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
// Reads the file; a missing file gives the defaults, a broken one an error and defaults.
SettingsResult LoadSettings(const std::string& path);
