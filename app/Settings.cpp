// The settings file: one INI section [Keldar] with FactoryPin, AltFactoryPin, Module and
// SoPin. Missing keys keep their defaults; a file that cannot be parsed gives an error
// (the defaults stay in force, and the caller shows the message).
#include "app/Settings.h"

#include <ini.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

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

std::string SettingsFilePath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : "") + "/.config";
    }
    return base + "/keldar-cliente/keldar-cliente.ini";
}

SettingsResult LoadSettings(const std::string& path) {
    SettingsResult result;
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return result;  // no file: the defaults
    Settings parsed;
    int line = ini_parse_file(file, OnValue, &parsed);
    std::fclose(file);
    if (line != 0) {
        result.ok = false;
        result.error = "Erro no arquivo de configura\347\365es " + path + " (linha " + std::to_string(line) +
                       "). Os valores padr\343o ser\343o usados.";
        return result;
    }
    result.settings = parsed;
    return result;
}
