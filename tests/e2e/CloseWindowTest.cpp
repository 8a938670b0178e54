// SPDX-License-Identifier: Apache-2.0
// Closing the main window on a real token: the process ends without unwinding, so the
// secrets the session holds are wiped and the PKCS#11 module is finalised first.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "maindialog/MainDialog.h"
#include "platform/headless/HeadlessBackend.h"
#include "program/Startup.h"
#include "res/Resources.h"
#include "res/resource.h"
#include "session/ClientSession.h"
#include "session/InstalledLibrary.h"
#include "tests/support/SoftHsmToken.h"
#include "token/pkcs11/Pkcs11Library.h"

namespace {

bool Wiped(const char* field, std::size_t size) {
    return std::all_of(field, field + size, [](char c) { return c == '\0'; });
}

// What C_GetSlotList answers in SoftHSM2 now, through a fresh handle on the module:
// CKR_CRYPTOKI_NOT_INITIALIZED once finalised, which a module no longer loaded counts as.
CK_RV ModuleState(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return CKR_CRYPTOKI_NOT_INITIALIZED;
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle, "C_GetFunctionList"));
    CK_FUNCTION_LIST_PTR functions = nullptr;
    CK_RV rv = getFunctionList != nullptr ? getFunctionList(&functions) : CKR_GENERAL_ERROR;
    CK_ULONG count = 0;
    if (rv == CKR_OK) rv = functions->C_GetSlotList(CK_FALSE, nullptr, &count);
    dlclose(handle);
    return rv;
}

TEST(CloseWindowTest, ClosingWhileLoggedInWipesTheSecretsAndFinalisesTheModuleBeforeTheProcessEnds) {
    SoftHsmToken::Options options;
    options.userPin = "close-1234";
    SoftHsmToken token(options);
    headless::HeadlessBackend ui{ClientResources()};
    SetBackend(&ui);
    Pkcs11Library::Options libraryOptions;
    libraryOptions.modulePath = SoftHsmToken::ModulePath();
    std::string error;
    std::unique_ptr<Pkcs11Library> library = Pkcs11Library::Load(libraryOptions, error);
    ASSERT_TRUE(library) << error;
    InstallTokenLibrary(std::move(library));
    ResetClientSessionForStart(Settings{});
    HWND main = ui.OpenDialogForTest(IDD_MAIN, MainDlgProc);
    ui.OnDialog(IDD_LOGIN, [&](HWND dialog) {
        ui.Type(dialog, IDC_PIN, options.userPin);
        ui.Click(dialog, IDC_LOGIN_OK);
    });
    ui.Click(main, IDC_CONFIGURE);
    ASSERT_EQ(std::string(Session().pin), options.userPin);
    CopyText(Session().p12Password, P12_FIELD_SIZE, "left-behind");
    ASSERT_EQ(ModuleState(SoftHsmToken::ModulePath()), CKR_OK) << "initialised while the window is open";

    try {
        ui.Close(main);
        ADD_FAILURE() << "closing the window ends the process";
    } catch (const headless::ProcessExit& exit) {
        EXPECT_EQ(exit.code, 1);
    }
    EXPECT_TRUE(Wiped(Session().pin, sizeof Session().pin));
    EXPECT_TRUE(Wiped(Session().p12Password, sizeof Session().p12Password));
    EXPECT_EQ(CurrentTokenLibrary(), nullptr);
    EXPECT_EQ(ModuleState(SoftHsmToken::ModulePath()), CKR_CRYPTOKI_NOT_INITIALIZED);
    SetBackend(nullptr);
}

}  // namespace
