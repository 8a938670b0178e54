// SPDX-License-Identifier: Apache-2.0
// Start-up. A broken settings file is reported in a message box and the defaults are
// used; a module that cannot be loaded is reported and the window then opens in its
// absent state: the client never starts without its window and never crashes for want
// of a token.
#include "program/Startup.h"

#include <memory>
#include <string>
#include <utility>

#include "maindialog/MainDialog.h"
#include "session/ClientSession.h"
#include "session/InstalledLibrary.h"
#include "token/TokenLibrary.h"
#include "token/pkcs11/Pkcs11Library.h"
#include "token/softtoken/EmbeddedSoPin.h"
#include "token/softtoken/EmbeddedStoreGuard.h"
#include "token/softtoken/SoftToken.h"
#include "x509/SecretPages.h"

namespace {

void ShowStartupError(const std::string& text) { MessageBoxA(nullptr, text.c_str(), "Erro", MB_OK | MB_ICONERROR); }

Pkcs11Library::Options LibraryOptions(const std::string& module) {
    Pkcs11Library::Options options;
    options.modulePath = module;
    options.viewer = [](const std::uint8_t* der, std::size_t length) { return ShowCertificateViewer(der, length); };
    // Commands cut short on any token are finished from the user's data directory.
    options.journalDir = EmbeddedTokenDir();
    return options;
}

// No module configured: the embedded SoftHSM2 token with its own configuration, and its
// own random SO PIN. The preparation loads and initialises SoftHSM2 already; the
// library goes on with that module instead of loading it again.
std::unique_ptr<TokenLibrary> LoadEmbeddedLibrary(const Settings& settings) {
    const std::string module = DefaultSoftHsmModule();
    const std::string dir = EmbeddedTokenDir();
    Pkcs11Module prepared;
    // Asked before a restore of the store would discard what was written since its copy.
    const StoreQuestion ask = [](const std::string& question) {
        return MessageBoxA(nullptr, question.c_str(), "Aten\xE7\xE3o", MB_YESNO | MB_ICONWARNING) == IDYES;
    };
    SoftTokenResult result = PrepareEmbeddedToken(dir, module, settings.factoryPin, settings.soPin, &prepared, ask);
    if (!result.ok) {
        ShowStartupError(result.error);
        return nullptr;
    }
    if (!result.notice.empty()) MessageBoxA(nullptr, result.notice.c_str(), "Aten\xE7\xE3o", MB_OK | MB_ICONWARNING);
    Pkcs11Library::Options options = LibraryOptions(module);
    options.storeGuard = std::make_shared<EmbeddedStoreGuard>(dir);
    options.earlierPinBytes = true;
    (void)ReadEmbeddedSoPin(dir, options.soPin);
    return Pkcs11Library::Create(std::move(prepared), options);
}

}  // namespace

// A configured module, SoftHSM2's included, is used as it stands, with the SoPin setting.
std::unique_ptr<TokenLibrary> LoadTokenLibrary(const Settings& settings) {
    if (settings.module.empty()) return LoadEmbeddedLibrary(settings);
    Pkcs11Library::Options options = LibraryOptions(settings.module);
    options.soPin = settings.soPin;
    std::string error;
    std::unique_ptr<Pkcs11Library> library = Pkcs11Library::Load(options, error);
    if (!library) ShowStartupError(error);
    return library;
}

int RunClient(HINSTANCE instance) {
    // Before any secret is read or typed: a crash writes no core holding one, and no
    // other process of the person's reads this one's memory.
    (void)ForbidCoreDumps();
    SettingsResult loaded = LoadSettings(SettingsFilePath());
    ResetClientSessionForStart(loaded.settings);
    // A broken file is reported and then the defaults are used, as the box says: with
    // them the library is loaded like any other start.
    if (!loaded.ok) ShowStartupError(loaded.error);
    InstallTokenLibrary(LoadTokenLibrary(loaded.settings));
    int result = KeldarMain(instance);
    ReleaseTokenLibrary();
    return result;
}
