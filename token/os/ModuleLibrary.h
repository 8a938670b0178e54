// SPDX-License-Identifier: Apache-2.0
// The file of a PKCS#11 module loaded into the process for as long as its owner lives:
// dlopen/dlclose on Linux, LoadLibraryA/FreeLibrary on Windows.
#pragma once

#include <string>

class ModuleLibrary {
public:
    // Loads the library at path; an empty object when it cannot be loaded.
    [[nodiscard]] static ModuleLibrary Open(const std::string& path);

    ModuleLibrary() = default;
    ~ModuleLibrary();
    ModuleLibrary(ModuleLibrary&& other) noexcept;
    ModuleLibrary& operator=(ModuleLibrary&& other) noexcept;
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    [[nodiscard]] bool Loaded() const { return m_handle != nullptr; }
    // The address of an exported function, or nullptr.
    [[nodiscard]] void* Symbol(const char* name) const;

private:
    explicit ModuleLibrary(void* handle) : m_handle(handle) {}
    void Close() noexcept;

    void* m_handle = nullptr;
};
