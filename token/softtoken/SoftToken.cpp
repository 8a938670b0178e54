// SPDX-License-Identifier: Apache-2.0
// Preparing the embedded SoftHSM2 token.
#include "token/softtoken/SoftToken.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <utility>
#include <vector>

#include "token/pkcs11/LabelText.h"
#include "token/pkcs11/PaddedText.h"
#include "token/pkcs11/Pkcs11Module.h"
#include "token/pkcs11/Pkcs11Session.h"
#include "token/softtoken/EmbeddedSoPin.h"
#include "token/softtoken/StoreFiles.h"
#include "token/softtoken/StoreRecovery.h"
#include "x509/SecureBytes.h"

namespace {

#ifdef _WIN32
constexpr char kModuleName[] = "libsofthsm2.dll";
constexpr char kPathSeparators[] = "\\/";
#else
constexpr char kModuleName[] = "libsofthsm2.so";
constexpr char kPathSeparators[] = "/";
constexpr mode_t kPrivateMode = 0700;
#endif
constexpr char kTokenLabel[] = "Keldar";
constexpr char kUnreadableStore[] =
    "O token embutido est\xE1 danificado e n\xE3o p\xF4"
    "de ser lido, nem a partir da \xFAltima c\xF3pia em bom "
    "estado. Os arquivos do token foram mantidos como estavam.";

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Links followed: a FIFO, device or directory in a file's place is not one.
bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string Shown(const std::string& path) { return "\"" + LabelToDisplay(path) + "\""; }

SoftTokenResult Failure(std::string text) { return {false, std::move(text), {}}; }

#ifdef _WIN32
// The folder sits in the user's own profile (%LOCALAPPDATA%), whose ACL keeps other
// accounts out; there are no mode bits to narrow.
bool MakePrivateDirectory(const std::string& path) {
    if (_mkdir(path.c_str()) != 0 && errno != EEXIST) return false;
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void MakeParents(const std::string& dir) {
    for (std::size_t at = dir.find_first_of(kPathSeparators, 3); at != std::string::npos;
         at = dir.find_first_of(kPathSeparators, at + 1)) {
        const std::string step = dir.substr(0, at);
        if (!Exists(step)) (void)_mkdir(step.c_str());
    }
}

bool SetConfigVariable(const std::string& config) { return _putenv_s("SOFTHSM2_CONF", config.c_str()) == 0; }

// The folder of the running program, with its trailing separator.
std::string ProgramFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) return {};
    const std::string program(path, length);
    return program.substr(0, program.find_last_of(kPathSeparators) + 1);
}
#else
// Makes a private directory, or narrows one that others could read.
bool MakePrivateDirectory(const std::string& path) {
    if (mkdir(path.c_str(), kPrivateMode) != 0 && errno != EEXIST) return false;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if ((info.st_mode & 0777) == kPrivateMode) return true;
    return chmod(path.c_str(), kPrivateMode) == 0;
}

// Makes the missing directories above dir (~/.local/share on a fresh account), private
// as the XDG base directory rules ask.
void MakeParents(const std::string& dir) {
    for (std::size_t at = dir.find('/', 1); at != std::string::npos; at = dir.find('/', at + 1)) {
        const std::string step = dir.substr(0, at);
        if (!Exists(step)) (void)mkdir(step.c_str(), kPrivateMode);
    }
}

bool SetConfigVariable(const std::string& config) { return setenv("SOFTHSM2_CONF", config.c_str(), 1) == 0; }
#endif

bool WriteConfig(const std::string& path, const std::string& tokenDir) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "# The embedded token of Keldar Cliente.\n"
            << "directories.tokendir = " << tokenDir << "\n"
            << "objectstore.backend = file\n"
            << "log.level = ERROR\n";
        if (!out.flush()) return false;
    }
    return rename(temporary.c_str(), path.c_str()) == 0;
}

// Whether a slot holds an initialised token; the free slot SoftHSM2 always offers does not.
bool HasInitialisedToken(CK_FUNCTION_LIST_PTR f, CK_SLOT_ID& freeSlot, bool& haveFreeSlot) {
    haveFreeSlot = false;
    CK_ULONG count = 0;
    if (f->C_GetSlotList(CK_FALSE, nullptr, &count) != CKR_OK) return false;
    std::vector<CK_SLOT_ID> slots(count);
    if (count > 0 && f->C_GetSlotList(CK_FALSE, slots.data(), &count) != CKR_OK) return false;
    slots.resize(count);
    for (const CK_SLOT_ID slot : slots) {
        CK_TOKEN_INFO info{};
        if (f->C_GetTokenInfo(slot, &info) != CKR_OK) continue;
        if ((info.flags & CKF_TOKEN_INITIALIZED) != 0) return true;
        if (!haveFreeSlot) {
            freeSlot = slot;
            haveFreeSlot = true;
        }
    }
    return false;
}

Pkcs11Status InitialiseToken(CK_FUNCTION_LIST_PTR f, CK_SLOT_ID slot, const SecretText& soPin,
                             const SecretText& userPin) {
    CK_UTF8CHAR label[32];
    ToPadded(kTokenLabel, label, sizeof label);
    auto* so = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(soPin.c_str()));
    Pkcs11Status status =
        Pkcs11Call("C_InitToken", f->C_InitToken, slot, so, static_cast<CK_ULONG>(soPin.size()), label);
    if (!status.ok()) return status;
    Pkcs11Session session;
    status = Pkcs11Session::Open(f, slot, Pkcs11Session::Access::ReadWrite, session);
    if (!status.ok()) return status;
    status = session.Login(CKU_SO, soPin);
    if (!status.ok()) return status;
    auto* user = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(userPin.c_str()));
    return Pkcs11Call("C_InitPIN", f->C_InitPIN, session.Handle(), user, static_cast<CK_ULONG>(userPin.size()));
}

// SoftHSM2 sees no initialised token where a token directory is: the store is damaged
// in a way the file check missed. The module lets the store go, the last good copy is
// put back, and the module reads it again.
bool ReloadRestoredStore(const std::string& dir, const std::string& modulePath, StoreRecovery& recovery,
                         Pkcs11Module& module) {
    module = Pkcs11Module();
    if (!recovery.restored) recovery = RecoverEmbeddedStore(dir, true);
    if (!recovery.ok) return false;
    std::string error;
    module = Pkcs11Module::Load(modulePath, error);
    if (!module.Loaded()) {
        recovery.message = error;
        return false;
    }
    CK_SLOT_ID freeSlot = 0;
    bool haveFreeSlot = false;
    if (HasInitialisedToken(module.Functions(), freeSlot, haveFreeSlot)) return true;
    recovery.message = kUnreadableStore;
    return false;
}

}  // namespace

bool IsSoftHsmModule(const std::string& path) {
    const std::size_t slash = path.find_last_of(kPathSeparators);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
#ifdef _WIN32
    return _stricmp(name.c_str(), kModuleName) == 0;  // Windows file names ignore case
#else
    return name == kModuleName;
#endif
}

#ifdef _WIN32
// The embedded token's DLL is installed beside the program.
std::string DefaultSoftHsmModule() { return ProgramFolder() + kModuleName; }

// %LOCALAPPDATA%\keldar-cliente: the token's files stay on this machine, out of a
// roaming profile.
std::string EmbeddedTokenDir() {
    const char* localData = std::getenv("LOCALAPPDATA");
    return std::string(localData != nullptr ? localData : "") + "\\keldar-cliente";
}
#else
std::string DefaultSoftHsmModule() {
    static const char* const kCandidates[] = {
        "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so",
        "/usr/lib/softhsm/libsofthsm2.so",
    };
    for (const char* candidate : kCandidates) {
        if (Exists(candidate)) return candidate;
    }
    return kCandidates[0];
}

std::string EmbeddedTokenDir() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/') return std::string(dataHome) + "/keldar-cliente";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share/keldar-cliente";
}
#endif

SoftTokenResult PrepareEmbeddedToken(const std::string& dir, const std::string& modulePath,
                                     const std::string& factoryPin, const std::string& soPin, Pkcs11Module* loaded) {
#ifdef _WIN32
    const std::string tokenDir = dir + "\\tokens";
    const std::string config = dir + "\\softhsm2.conf";
#else
    const std::string tokenDir = dir + "/tokens";
    const std::string config = dir + "/softhsm2.conf";
#endif
    MakeParents(dir);
    if (!MakePrivateDirectory(dir) || !MakePrivateDirectory(tokenDir))
        return Failure("N\xE3o foi poss\xEDvel criar a pasta do token embutido " + Shown(dir) + ".");
    // SoftHSM2 would block on a FIFO, and without a readable file falls back to the
    // system-wide store: neither is the embedded token.
    if (Exists(config) && !IsRegularFile(config))
        return Failure("A configura\xE7\xE3o do token embutido " + Shown(config) + " n\xE3o \xE9 um arquivo comum.");
    if (!Exists(config) && !WriteConfig(config, tokenDir))
        return Failure("N\xE3o foi poss\xEDvel gravar a configura\xE7\xE3o do token embutido " + Shown(config) + ".");
    if (!SetConfigVariable(config))
        return Failure("N\xE3o foi poss\xEDvel usar a configura\xE7\xE3o do token embutido " + Shown(config) + ".");

    StoreRecovery recovery = RecoverEmbeddedStore(dir);
    if (!recovery.ok) return Failure(recovery.message);
    std::string error;
    Pkcs11Module module = Pkcs11Module::Load(modulePath, error);
    if (!module.Loaded()) return Failure(error);
    CK_SLOT_ID freeSlot = 0;
    bool haveFreeSlot = false;
    const bool initialised = HasInitialisedToken(module.Functions(), freeSlot, haveFreeSlot);
    if (!initialised && HasTokenDirectory(tokenDir)) {
        if (!ReloadRestoredStore(dir, modulePath, recovery, module)) return Failure(recovery.message);
    } else if (!initialised) {
        if (!haveFreeSlot) return Failure("O token embutido n\xE3o oferece um slot livre.");
        SecretText so;
        if (!MakeEmbeddedSoPin(dir, so))
            return Failure("N\xE3o foi poss\xEDvel gravar o PIN do administrador do token embutido em " + Shown(dir) +
                           ".");
        const SecretText user(factoryPin.data(), factoryPin.size());
        const Pkcs11Status status = InitialiseToken(module.Functions(), freeSlot, so, user);
        if (!status.ok())
            return Failure("N\xE3o foi poss\xEDvel preparar o token embutido (" + status.Describe() + ").");
    } else {
        // A store of an earlier version: its SO PIN becomes a random one of its own.
        (void)AdoptEmbeddedSoPin(module.Functions(), dir, soPin);
    }
    (void)KeepLastGoodCopy(dir);
    if (loaded != nullptr) *loaded = std::move(module);
    return {true, {}, recovery.restored ? recovery.message : std::string()};
}
