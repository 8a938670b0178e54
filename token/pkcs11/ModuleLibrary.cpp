// SPDX-License-Identifier: Apache-2.0
// Loading a module's file: the parts both systems share.
#include "token/pkcs11/ModuleLibrary.h"

#include <utility>

ModuleLibrary::~ModuleLibrary() { Close(); }

// The moved-from object is left with a null handle, so its destructor's Close does nothing and the
// library is unloaded only once, by the new owner.
ModuleLibrary::ModuleLibrary(ModuleLibrary&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}

ModuleLibrary& ModuleLibrary::operator=(ModuleLibrary&& other) noexcept {
    // Without this check, Close would unload the library and then take back the null it had just
    // stored, losing the handle.
    if (this == &other) return *this;
    Close();
    m_handle = std::exchange(other.m_handle, nullptr);
    return *this;
}

#ifndef _WIN32

#include <dlfcn.h>

ModuleLibrary ModuleLibrary::Open(const std::string& path) {
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at a
    // later call; on failure dlopen returns null, and Symbol then always yields null.
    return ModuleLibrary(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
}

void* ModuleLibrary::Symbol(const char* name) const { return m_handle != nullptr ? dlsym(m_handle, name) : nullptr; }

void ModuleLibrary::Close() noexcept {
    if (m_handle != nullptr) dlclose(m_handle);
    m_handle = nullptr;
}

#endif
