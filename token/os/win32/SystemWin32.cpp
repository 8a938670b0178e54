// SPDX-License-Identifier: Apache-2.0
// The system on Windows (token/os/System.h).
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <cstdlib>
#include <cstring>

#include "token/os/System.h"

namespace os {

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The folder of the running program, with no separator at its end.
std::string ProgramFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) return {};
    const std::string program(path, length);
    const std::size_t separator = program.find_last_of(PathSeparators());
    return separator == std::string::npos ? std::string() : program.substr(0, separator);
}

}  // namespace

bool RandomBytes(void* buffer, std::size_t size) {
    if (size > 0xFFFFFFFFu) return false;
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), static_cast<ULONG>(size),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

// Windows' environment has no empty values: an empty one would remove the variable.
bool SetEnvironment(const char* name, const std::string& value) {
    return !value.empty() && _putenv_s(name, value.c_str()) == 0;
}

std::string UserDataFolder() { return Variable("LOCALAPPDATA"); }

std::string UserConfigFolder() { return Variable("APPDATA"); }

bool ProgramFilesInUserSettings() { return false; }

const char* PathSeparators() { return "\\/"; }

std::string JoinPath(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

bool SameFileName(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) == 0; }

const char* EmbeddedModuleName() { return "libsofthsm2.dll"; }

// Installed beside the program.
std::vector<std::string> EmbeddedModuleCandidates() { return {JoinPath(ProgramFolder(), EmbeddedModuleName())}; }

}  // namespace os
