// SPDX-License-Identifier: Apache-2.0
// Preparing the embedded SoftHSM2 token.
#include "token/softtoken/SoftToken.h"

#include <utility>
#include <vector>

#include "token/os/DurableFiles.h"
#include "token/os/FileSystem.h"
#include "token/os/FileTrust.h"
#include "token/os/System.h"
#include "token/pkcs11/LabelText.h"
#include "token/pkcs11/PaddedText.h"
#include "token/pkcs11/Pkcs11Module.h"
#include "token/pkcs11/Pkcs11Session.h"
#include "token/softtoken/EmbeddedSoPin.h"
#include "token/softtoken/RefusedFile.h"
#include "token/softtoken/StoreFiles.h"
#include "token/softtoken/StoreRecovery.h"
#include "x509/SecureBytes.h"
#include "x509/Windows1252.h"

namespace {

constexpr char kTokenLabel[] = "Keldar";
constexpr char kUnreadableStore[] =
    "O token embutido est\xE1 danificado e n\xE3o p\xF4"
    "de ser lido, nem a partir da \xFAltima c\xF3pia em bom "
    "estado. Os arquivos do token foram mantidos como estavam.";

bool Exists(const std::string& path) { return os::Inspect(path, os::Links::Follow).kind != os::Kind::Missing; }

std::string Shown(const std::string& path) { return "\"" + LabelToDisplay(path) + "\""; }

SoftTokenResult Failure(std::string text) { return {false, std::move(text), {}}; }

// On disk before SoftHSM2 reads it: a configuration lost to a power cut would make the
// intact store look like none.
bool WriteConfig(const std::string& path, const std::string& tokenDir) {
    return os::ReplaceFileSynced(path,
                                 "# The embedded token of Keldar Cliente.\n"
                                 "directories.tokendir = " +
                                     tokenDir +
                                     "\n"
                                     "objectstore.backend = file\n"
                                     "log.level = ERROR\n");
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
// in a way the file check missed. The module lets the store go, the token files written
// since the last good copy go back, and when that is not enough the whole copy (asking
// first when that discards anything); the module reads the store again after each.
bool ReloadRestoredStore(LastGoodCopy& copy, const std::string& modulePath, const StoreQuestion& ask,
                         StoreRecovery& recovery, Pkcs11Module& module) {
    for (const bool wholeCopy : {false, true}) {
        module = Pkcs11Module();
        const StoreRecovery step = RecoverUnreadableStore(copy, ask, wholeCopy);
        if (!step.ok) {
            recovery = step;
            return false;
        }
        if (!step.restored) continue;  // nothing it could put back: the store is as it was
        recovery = step;
        std::string error;
        module = Pkcs11Module::Load(modulePath, error);
        if (!module.Loaded()) {
            recovery = {false, false, error};
            return false;
        }
        CK_SLOT_ID freeSlot = 0;
        bool haveFreeSlot = false;
        if (HasInitialisedToken(module.Functions(), freeSlot, haveFreeSlot)) return true;
    }
    recovery = {false, false, kUnreadableStore};
    return false;
}

}  // namespace

bool IsSoftHsmModule(const std::string& path) {
    const std::size_t separator = path.find_last_of(os::PathSeparators());
    return os::SameFileName(separator == std::string::npos ? path : path.substr(separator + 1),
                            os::EmbeddedModuleName());
}

std::string DefaultSoftHsmModule() {
    const std::vector<std::string> candidates = os::EmbeddedModuleCandidates();
    for (const std::string& candidate : candidates) {
        if (Exists(candidate)) return candidate;
    }
    return candidates.front();
}

std::string EmbeddedTokenDir() { return os::JoinPath(os::UserDataFolder(), "keldar-cliente"); }

SoftTokenResult PrepareEmbeddedToken(const std::string& dir, const std::string& modulePath,
                                     const std::string& factoryPin, const SecretText& soPin, Pkcs11Module* loaded,
                                     const StoreQuestion& ask) {
    const std::string tokenDir = os::JoinPath(dir, "tokens");
    const std::string config = os::JoinPath(dir, "softhsm2.conf");
    if (!os::MakeDirectories(dir) || !os::MakePrivateDirectory(tokenDir, os::Links::Follow))
        return Failure("N\xE3o foi poss\xEDvel criar a pasta do token embutido " + Shown(dir) + ".");
    // SoftHSM2 would block on a FIFO, and without a readable file falls back to the
    // system-wide store: neither is the embedded token. A configuration another account
    // could have written would point the module at a store of its choosing.
    const os::OwnershipCheck configCheck = os::CheckOwnFile(config);
    if (configCheck.Foreign())
        return Failure(RefusedFileText("O arquivo de configura\xE7\xE3o do token embutido", config, configCheck));
    if (configCheck.verdict == os::Ownership::Missing && !WriteConfig(config, tokenDir))
        return Failure("N\xE3o foi poss\xEDvel gravar a configura\xE7\xE3o do token embutido " + Shown(config) + ".");
    if (!os::SetEnvironment("SOFTHSM2_CONF", config))
        return Failure("N\xE3o foi poss\xEDvel usar a configura\xE7\xE3o do token embutido " + Shown(config) + ".");

    LastGoodCopy copy(dir);
    StoreRecovery recovery = RecoverEmbeddedStore(copy, ask);
    if (!recovery.ok) return Failure(recovery.message);
    std::string error;
    Pkcs11Module module = Pkcs11Module::Load(modulePath, error);
    if (!module.Loaded()) return Failure(error);
    CK_SLOT_ID freeSlot = 0;
    bool haveFreeSlot = false;
    const bool initialised = HasInitialisedToken(module.Functions(), freeSlot, haveFreeSlot);
    if (!initialised && HasTokenDirectory(tokenDir)) {
        if (!ReloadRestoredStore(copy, modulePath, ask, recovery, module)) return Failure(recovery.message);
    } else if (!initialised) {
        if (!haveFreeSlot) return Failure("O token embutido n\xE3o oferece um slot livre.");
        SecretText so;
        if (!MakeEmbeddedSoPin(dir, so))
            return Failure("N\xE3o foi poss\xEDvel gravar o PIN do administrador do token embutido em " + Shown(dir) +
                           ".");
        const SecretText user = SecretWindows1252ToUtf8(factoryPin);  // the token takes UTF-8
        const Pkcs11Status status = InitialiseToken(module.Functions(), freeSlot, so, user);
        if (!status.ok())
            return Failure("N\xE3o foi poss\xEDvel preparar o token embutido (" + status.Describe() + ").");
    } else {
        // A store of an earlier version: its SO PIN becomes a random one of its own.
        (void)AdoptEmbeddedSoPin(module.Functions(), dir, soPin);
    }
    // Brought up to date with the sound store; when it cannot be, the commands' guard
    // refuses to write until it can.
    std::string why;
    (void)copy.Refresh(why);
    if (loaded != nullptr) *loaded = std::move(module);
    std::string notice = recovery.restored ? recovery.message : std::string();
    // Files refused as another account's stay where they are, unused: the person hears
    // of them at each start until they are dealt with.
    for (const std::string& refused : {RefusedSoPinText(dir), copy.RefusedText()}) {
        if (refused.empty()) continue;
        notice += (notice.empty() ? "" : "\n\n") + refused;
    }
    return {true, {}, notice};
}
