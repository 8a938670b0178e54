// SPDX-License-Identifier: Apache-2.0
// Loading a module's file: the parts both systems share (the system's own calls are in
// posix/ModuleLibraryPosix.cpp and win32/ModuleLibraryWin32.cpp).
#include "token/os/ModuleLibrary.h"

#include <utility>

ModuleLibrary::~ModuleLibrary() { Close(); }

ModuleLibrary::ModuleLibrary(ModuleLibrary&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}

ModuleLibrary& ModuleLibrary::operator=(ModuleLibrary&& other) noexcept {
    if (this == &other) return *this;
    Close();
    m_handle = std::exchange(other.m_handle, nullptr);
    return *this;
}
