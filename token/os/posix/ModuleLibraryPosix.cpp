// SPDX-License-Identifier: Apache-2.0
// Loading a module's file with dlopen.
#include <dlfcn.h>

#include "token/os/ModuleLibrary.h"

ModuleLibrary ModuleLibrary::Open(const std::string& path) {
    // RTLD_NOW resolves every symbol while loading, so a module with unresolved dependencies fails
    // here; dlopen then gives a null handle.
    return ModuleLibrary(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
}

void* ModuleLibrary::Symbol(const char* name) const { return m_handle != nullptr ? dlsym(m_handle, name) : nullptr; }

void ModuleLibrary::Close() noexcept {
    if (m_handle != nullptr) dlclose(m_handle);
    // Cleared even when nothing was open, so a second Close never calls dlclose.
    m_handle = nullptr;
}
