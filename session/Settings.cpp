// SPDX-License-Identifier: Apache-2.0
// The settings file: one INI section [Keldar] with FactoryPin, AltFactoryPin, Module and
// SoPin. Missing keys keep their defaults; a file that cannot be parsed gives an error
// (the defaults stay in force, and the caller shows the message).
#include "session/Settings.h"

#include <ini.h>
#include <strings.h>

#include <cstdlib>

#include "token/os/System.h"
#include "x509/RegularFile.h"
#include "x509/SecureBytes.h"

namespace {

// Far more than a hand-written settings file holds; a larger one is refused unread.
constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

std::string BrokenFileError(const std::string& path, const std::string& why) {
    return "Erro no arquivo de configura\347\365es " + path + " (" + why + "). Os valores padr\343o ser\343o usados.";
}

int OnValue(void* user, const char* section, const char* name, const char* value) {
    auto* settings = static_cast<Settings*>(user);
    if (strcasecmp(section, "Keldar") != 0) return 1;
    if (strcasecmp(name, "FactoryPin") == 0) {
        settings->factoryPin = value;
    } else if (strcasecmp(name, "AltFactoryPin") == 0) {
        settings->altFactoryPin = value;
    } else if (strcasecmp(name, "Module") == 0) {
        settings->module = value;
    } else if (strcasecmp(name, "SoPin") == 0) {
        settings->soPin = value;
    } else {
        return 0;  // an unknown key is an error: a typo must not pass silently
    }
    return 1;
}

}  // namespace

// The user's settings folder: %APPDATA% on Windows, where the settings roam with the
// profile; $XDG_CONFIG_HOME or ~/.config on Linux.
std::string SettingsFolder() { return os::JoinPath(os::UserConfigFolder(), "keldar-cliente"); }

std::string SettingsFilePath() { return os::JoinPath(SettingsFolder(), "keldar-cliente.ini"); }

SettingsResult LoadSettings(const std::string& path) {
    SettingsResult result;
    std::string text;
    // The file may carry the SO PIN: its text is wiped however this returns.
    const struct Wiper {
        std::string& text;
        ~Wiper() { SecureWipe(text.data(), text.size()); }
    } wiper{text};
    switch (ReadRegularFile(path, kMaxSettingsBytes, text)) {
        case RegularFileResult::Ok:
            break;
        case RegularFileResult::Missing:
            return result;  // no file: the defaults
        case RegularFileResult::NotRegular:
            return {{}, false, BrokenFileError(path, "n\343o \351 um arquivo comum")};
        case RegularFileResult::TooLarge:
            return {{}, false, BrokenFileError(path, "grande demais")};
        case RegularFileResult::Unreadable:
            return {{}, false, BrokenFileError(path, "n\343o p\364de ser lido")};
    }
    Settings parsed;
    const int line = ini_parse_string(text.c_str(), OnValue, &parsed);
    if (line != 0) return {{}, false, BrokenFileError(path, "linha " + std::to_string(line))};
    result.settings = parsed;
    return result;
}
