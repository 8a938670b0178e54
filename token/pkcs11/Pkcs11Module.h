// SPDX-License-Identifier: Apache-2.0
// A PKCS#11 module loaded into the process: dlopen (LoadLibrary on Windows),
// C_GetFunctionList, C_Initialize (with CKF_OS_LOCKING_OK); C_Finalize and unloading
// when the last owner lets it go.
#pragma once

#include <p11-kit/pkcs11.h>

#include <functional>
#include <string>

#include "token/os/ModuleLibrary.h"
#include "token/pkcs11/Pkcs11Call.h"

class Pkcs11Module {
public:
    // Loads and initialises the module at path; one that another account could have
    // changed is refused unloaded. On failure the module is empty and error holds a
    // plain message in Portuguese (Windows-1252) naming the file or folder at fault.
    [[nodiscard]] static Pkcs11Module Load(const std::string& path, std::string& error);

    Pkcs11Module() = default;
    ~Pkcs11Module();
    Pkcs11Module(Pkcs11Module&& other) noexcept;
    Pkcs11Module& operator=(Pkcs11Module&& other) noexcept;
    Pkcs11Module(const Pkcs11Module&) = delete;
    Pkcs11Module& operator=(const Pkcs11Module&) = delete;

    [[nodiscard]] bool Loaded() const { return m_functions != nullptr; }
    // The function list every call goes through.
    [[nodiscard]] CK_FUNCTION_LIST_PTR Functions() const { return m_functions; }
    // The module's own list (what was initialised, and is finalised).
    [[nodiscard]] CK_FUNCTION_LIST_PTR ModuleFunctions() const { return m_module; }

    // Puts another function list between the callers and the module, e.g. one that
    // injects faults in tests. The module's own list is still the one finalised.
    void Interpose(CK_FUNCTION_LIST_PTR functions) { m_functions = functions; }

    // C_Finalize, then `whileStopped` (e.g. replacing the module's files), then
    // C_Initialize again, so the module reads its state afresh. Every session of every
    // owner of the module ends.
    [[nodiscard]] Pkcs11Status Restart(const std::function<void()>& whileStopped);

private:
    void Release() noexcept;

    ModuleLibrary m_library;
    CK_FUNCTION_LIST_PTR m_module = nullptr;
    CK_FUNCTION_LIST_PTR m_functions = nullptr;
};
