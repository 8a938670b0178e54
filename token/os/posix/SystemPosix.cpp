// SPDX-License-Identifier: Apache-2.0
// The system on Linux (token/os/System.h).
#include <sys/random.h>

#include <cstdlib>

#include "token/os/System.h"

namespace os {

namespace {

// An XDG base directory: the variable when it holds an absolute path, else fallback
// under the home directory.
std::string BaseDirectory(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + fallback;
}

}  // namespace

bool RandomBytes(void* buffer, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = getrandom(bytes + filled, size - filled, 0);
        if (got <= 0) return false;
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

bool SetEnvironment(const char* name, const std::string& value) { return setenv(name, value.c_str(), 1) == 0; }

std::string UserDataFolder() { return BaseDirectory("XDG_DATA_HOME", "/.local/share"); }

std::string UserConfigFolder() { return BaseDirectory("XDG_CONFIG_HOME", "/.config"); }

bool ProgramFilesInUserSettings() { return true; }

const char* PathSeparators() { return "/"; }

std::string JoinPath(const std::string& folder, const std::string& name) { return folder + "/" + name; }

bool SameFileName(const std::string& a, const std::string& b) { return a == b; }

const char* EmbeddedModuleName() { return "libsofthsm2.so"; }

// The multiarch folder this program was built for first (Debian's place on every
// architecture), then the folder of systems without multiarch.
std::vector<std::string> EmbeddedModuleCandidates() {
    std::vector<std::string> candidates;
    const std::string architecture = KELDAR_LIBRARY_ARCHITECTURE;
    if (!architecture.empty()) candidates.push_back("/usr/lib/" + architecture + "/softhsm/libsofthsm2.so");
    candidates.push_back("/usr/lib/softhsm/libsofthsm2.so");
    return candidates;
}

}  // namespace os
