// Start-up. A broken settings file is reported in a message box and the defaults are
// used; a module that cannot be loaded is reported and the window then opens in its
// absent state: the client never starts without its window and never crashes for want
// of a token.
#include "app/Startup.h"

#include <memory>
#include <string>
#include <utility>

#include "app/ClientSession.h"
#include "app/MainWindow.h"
#include "token/TokenLibrary.h"
#include "token/pkcs11/Pkcs11Library.h"
#include "token/softtoken/EmbeddedStoreGuard.h"
#include "token/softtoken/SoftToken.h"

namespace {

// The library the client runs with; the process ends through the window's close, which
// lets it go first (ReleaseTokenLibrary).
std::unique_ptr<TokenLibrary> g_library;

void ShowStartupError(const std::string& text) { MessageBoxA(nullptr, text.c_str(), "Erro", MB_OK | MB_ICONERROR); }

std::unique_ptr<TokenLibrary> LoadTokenLibrary(const Settings& settings) {
    std::string module = settings.module.empty() ? DefaultSoftHsmModule() : settings.module;
    Pkcs11Library::Options options;
    options.modulePath = module;
    options.soPin = settings.soPin;
    options.viewer = [](const std::uint8_t* der, std::size_t length) { return ShowCertificateViewer(der, length); };
    // Commands cut short on any token are finished from the user's data directory.
    options.journalDir = EmbeddedTokenDir();
    if (IsSoftHsmModule(module)) {
        // The embedded token's preparation loads and initialises SoftHSM2 already; the
        // library goes on with that module instead of loading it again.
        Pkcs11Module prepared;
        SoftTokenResult result =
            PrepareEmbeddedToken(EmbeddedTokenDir(), module, settings.factoryPin, settings.soPin, &prepared);
        if (!result.ok) {
            ShowStartupError(result.error);
            return nullptr;
        }
        if (!result.notice.empty())
            MessageBoxA(nullptr, result.notice.c_str(), "Aten\xE7\xE3o", MB_OK | MB_ICONWARNING);
        options.storeGuard = std::make_shared<EmbeddedStoreGuard>(EmbeddedTokenDir());
        return Pkcs11Library::Create(std::move(prepared), options);
    }
    std::string error;
    std::unique_ptr<Pkcs11Library> library = Pkcs11Library::Load(options, error);
    if (!library) ShowStartupError(error);
    return library;
}

}  // namespace

int RunClient(HINSTANCE instance) {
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

void InstallTokenLibrary(std::unique_ptr<TokenLibrary> library) {
    ReleaseTokenLibrary();
    g_library = std::move(library);
    SetTokenLibrary(g_library.get());
}

void ReleaseTokenLibrary() {
    SetTokenLibrary(nullptr);
    g_library.reset();
}
