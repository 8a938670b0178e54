// SPDX-License-Identifier: Apache-2.0
// Loading a module's file on Windows. The path is taken in the ANSI code page, as the
// client's other paths are.
#include <windows.h>

#include "token/os/ModuleLibrary.h"

ModuleLibrary ModuleLibrary::Open(const std::string& path) {
    // No "cannot find the DLL" box from the system for a path that does not load.
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // A module given with its folder finds the DLLs it needs beside it.
    const bool inFolder = path.find_first_of("\\/") != std::string::npos;
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, inFolder ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
    SetErrorMode(previousMode);
    return ModuleLibrary(static_cast<void*>(module));
}

void* ModuleLibrary::Symbol(const char* name) const {
    if (m_handle == nullptr) return nullptr;
    // Through an integer: ISO C++ has no direct cast from a function to an object pointer.
    return reinterpret_cast<void*>(reinterpret_cast<INT_PTR>(GetProcAddress(static_cast<HMODULE>(m_handle), name)));
}

void ModuleLibrary::Close() noexcept {
    if (m_handle != nullptr) FreeLibrary(static_cast<HMODULE>(m_handle));
    m_handle = nullptr;
}
