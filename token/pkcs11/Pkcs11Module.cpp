// SPDX-License-Identifier: Apache-2.0
// Loading, initialising and releasing a PKCS#11 module.
//
// Several owners in one process may load the same module (dlopen hands back the same
// library, so the same function list): C_Initialize runs for the first, and C_Finalize
// only when the last one goes, and only if it was this code that initialised the
// module. Someone else's CKR_CRYPTOKI_ALREADY_INITIALIZED is accepted and left alone.
// A module that another account than the person's or root could have changed, the file
// or a folder above it, is not loaded at all (os::CheckModuleFile).
#include "token/pkcs11/Pkcs11Module.h"

#include "token/os/FileTrust.h"
#include "token/pkcs11/LabelText.h"
#include "token/pkcs11/Pkcs11Call.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

struct Registration {
    int owners = 0;
    bool initialisedHere = false;
};

std::mutex g_registryMutex;
std::map<CK_FUNCTION_LIST_PTR, Registration> g_registry;

Pkcs11Status InitialiseModule(CK_FUNCTION_LIST_PTR functions) {
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    return Pkcs11Call("C_Initialize", functions->C_Initialize, &args);
}

// Calls C_Initialize for the first owner of a function list.
Pkcs11Status AcquireOwner(CK_FUNCTION_LIST_PTR functions) {
    std::lock_guard lock(g_registryMutex);
    Registration& registration = g_registry[functions];
    if (registration.owners > 0) {
        ++registration.owners;
        return {"C_Initialize", CKR_OK};
    }
    const Pkcs11Status status = InitialiseModule(functions);
    if (!status.ok() && status.rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
        g_registry.erase(functions);
        return status;
    }
    registration.owners = 1;
    registration.initialisedHere = status.ok();
    return {"C_Initialize", CKR_OK};
}

void ReleaseOwner(CK_FUNCTION_LIST_PTR functions) {
    std::lock_guard lock(g_registryMutex);
    const auto found = g_registry.find(functions);
    if (found == g_registry.end()) return;
    if (--found->second.owners > 0) return;
    const bool finalise = found->second.initialisedHere;
    g_registry.erase(found);
    if (finalise && functions->C_Finalize != nullptr) functions->C_Finalize(nullptr);
}

std::string Quoted(const std::string& path) { return "\"" + LabelToDisplay(path) + "\""; }

}  // namespace

Pkcs11Module Pkcs11Module::Load(const std::string& path, std::string& error) {
    error.clear();
    if (path.empty()) {
        error = "Nenhum m\363dulo PKCS#11 foi configurado.";
        return {};
    }
    // Its code runs as the person: a file or folder another account could have changed
    // would let that account run code in the client.
    const os::OwnershipCheck trust = os::CheckModuleFile(path);
    if (trust.Foreign()) {
        error = "O m\363dulo PKCS#11 " + Quoted(path) + " n\xE3o foi carregado: " + Quoted(trust.culprit) +
                " pode ser alterado por outras pessoas al\xE9m de voc\xEA e do administrador.";
        return {};
    }
    Pkcs11Module module;
    module.m_library = ModuleLibrary::Open(path);
    if (!module.m_library.Loaded()) {
        error = "N\xE3o foi poss\xEDvel carregar o m\363dulo PKCS#11 " + Quoted(path) + ".";
        return {};
    }
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(module.m_library.Symbol("C_GetFunctionList"));
    CK_FUNCTION_LIST_PTR functions = nullptr;
    if (getFunctionList == nullptr || getFunctionList(&functions) != CKR_OK || functions == nullptr) {
        error = "O arquivo " + Quoted(path) + " n\xE3o \xE9 um m\363dulo PKCS#11.";
        return {};
    }
    const Pkcs11Status status = AcquireOwner(functions);
    if (!status.ok()) {
        error = "O m\363dulo PKCS#11 " + Quoted(path) + " n\xE3o p\364de ser iniciado (" + status.Describe() + ").";
        return {};
    }
    module.m_module = functions;
    module.m_functions = functions;
    return module;
}

Pkcs11Status Pkcs11Module::Restart(const std::function<void()>& whileStopped) {
    if (m_module == nullptr) return Pkcs11Fail("C_Initialize", CKR_CRYPTOKI_NOT_INITIALIZED);
    std::lock_guard lock(g_registryMutex);
    (void)Pkcs11Call("C_Finalize", m_module->C_Finalize, nullptr);
    whileStopped();
    const Pkcs11Status status = InitialiseModule(m_module);
    // The module is this code's to finalise now, whoever initialised it first.
    if (status.ok()) g_registry[m_module].initialisedHere = true;
    return status;
}

Pkcs11Module::~Pkcs11Module() { Release(); }

Pkcs11Module::Pkcs11Module(Pkcs11Module&& other) noexcept
    : m_library(std::move(other.m_library)),
      m_module(std::exchange(other.m_module, nullptr)),
      m_functions(std::exchange(other.m_functions, nullptr)) {}

Pkcs11Module& Pkcs11Module::operator=(Pkcs11Module&& other) noexcept {
    if (this == &other) return *this;
    Release();
    m_library = std::move(other.m_library);
    m_module = std::exchange(other.m_module, nullptr);
    m_functions = std::exchange(other.m_functions, nullptr);
    return *this;
}

void Pkcs11Module::Release() noexcept {
    if (m_module != nullptr) ReleaseOwner(m_module);
    m_library = ModuleLibrary();  // after C_Finalize
    m_module = nullptr;
    m_functions = nullptr;
}
