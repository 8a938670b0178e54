// SPDX-License-Identifier: Apache-2.0
// What else the token library asks of the system, one implementation per system
// (posix/SystemPosix.cpp, win32/SystemWin32.cpp): random bytes, the environment, the
// user's folders, file names and where the embedded token's module is installed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace os {

// Fills buffer from the system's cryptographic random source (getrandom,
// BCryptGenRandom); false when it cannot.
[[nodiscard]] bool RandomBytes(void* buffer, std::size_t size);

[[nodiscard]] bool SetEnvironment(const char* name, const std::string& value);

// The user's data kept on this machine: $XDG_DATA_HOME (when absolute) or
// ~/.local/share; %LOCALAPPDATA% on Windows.
std::string UserDataFolder();
// The user's settings: $XDG_CONFIG_HOME (when absolute) or ~/.config; %APPDATA% on
// Windows, which roams with the profile.
std::string UserConfigFolder();

// Whether the files a person keeps for the program (a list of files to import) are looked
// for in the user's settings folder before the program's own: on Linux, whose programs live
// in a system folder only root writes; not on Windows, where they stay beside the program.
bool ProgramFilesInUserSettings();

// The characters that separate a path's parts: "/", and on Windows also "\\".
const char* PathSeparators();
// folder and name joined by the system's separator.
std::string JoinPath(const std::string& folder, const std::string& name);
// Whether two file names name the same file (Windows ignores case).
bool SameFileName(const std::string& a, const std::string& b);

// The embedded token's module: its file name, and the files it is looked for in, most
// likely first (Debian's places; on Windows the DLL beside the program).
const char* EmbeddedModuleName();
std::vector<std::string> EmbeddedModuleCandidates();

}  // namespace os
