// SPDX-License-Identifier: Apache-2.0
// Loading modules: clear messages for what cannot be loaded, and owners that share one
// module without finalising it under each other.
#include <gtest/gtest.h>

#include <string>

#include "tests/token/TokenFixture.h"
#include "token/pkcs11/Pkcs11Library.h"

namespace {

// One load that must fail: its test name, the module path handed to Load, and a fragment its error
// message has to contain.
struct LoadFailure {
    const char* what;
    std::string path;
    std::string expected;  // part of the message (Windows-1252)
};

class ModuleLoadFailure : public ::testing::TestWithParam<LoadFailure> {};

TEST_P(ModuleLoadFailure, GivesAPlainMessageAndNoLibrary) {
    Pkcs11Library::Options options;
    options.modulePath = GetParam().path;
    std::string error;
    // Load reports failure by returning no library and writing the reason into error.
    EXPECT_EQ(Pkcs11Library::Load(options, error), nullptr);
    EXPECT_NE(error.find(GetParam().expected), std::string::npos) << error;
}

// Paths differ per platform: a file that does not exist, and a library that loads but is not a
// PKCS#11 module; the empty path is checked on every platform.
const LoadFailure kLoadFailures[] = {
#ifdef _WIN32
    LoadFailure{"missing", "C:\\nonexistent\\nothing.dll",
                "N\xE3o foi poss\xEDvel carregar o m\363dulo PKCS#11 \"C:\\nonexistent\\nothing.dll\""},
    LoadFailure{"not_pkcs11", "kernel32.dll", "n\xE3o \xE9 um m\363dulo PKCS#11"},
#else
    LoadFailure{"missing", "/nonexistent/libnothing.so",
                "N\xE3o foi poss\xEDvel carregar o m\363dulo PKCS#11 \"/nonexistent/libnothing.so\""},
    LoadFailure{"not_pkcs11", "libc.so.6", "n\xE3o \xE9 um m\363dulo PKCS#11"},
#endif
    LoadFailure{"empty", "", "Nenhum m\363dulo PKCS#11"},
};

INSTANTIATE_TEST_SUITE_P(Modules, ModuleLoadFailure, ::testing::ValuesIn(kLoadFailures),
                         [](const ::testing::TestParamInfo<LoadFailure>& tested) {
                             return std::string(tested.param.what);
                         });

TEST(ModuleLoad, ModuleThatCannotInitialiseIsReported) {
    // SoftHSM2 without a readable configuration answers C_Initialize with an error.
    const char* previous = std::getenv("SOFTHSM2_CONF");
    // The value is copied before setenv, which may invalidate the pointer getenv returned.
    const std::string saved = previous != nullptr ? previous : "";
    setenv("SOFTHSM2_CONF", "/nonexistent/softhsm2.conf", 1);
    Pkcs11Library::Options options;
    options.modulePath = SoftHsmToken::ModulePath();
    std::string error;
    EXPECT_EQ(Pkcs11Library::Load(options, error), nullptr);
    // Only the CKR_ prefix is matched, so the test does not depend on which error code SoftHSM2
    // returns.
    EXPECT_NE(error.find("n\xE3o p\364de ser iniciado (C_Initialize: CKR_"), std::string::npos) << error;
    // The variable is put back as it was, or removed, so later tests in the process load SoftHSM2
    // with its real configuration.
    if (previous != nullptr) {
        setenv("SOFTHSM2_CONF", saved.c_str(), 1);
    } else {
        unsetenv("SOFTHSM2_CONF");
    }
}

class SharedModule : public TokenTest {};

TEST_F(SharedModule, SecondOwnerKeepsWorkingWhenTheFirstGoes) {
    Pkcs11Library::Options options;
    options.modulePath = SoftHsmToken::ModulePath();
    std::string error;
    auto first = Pkcs11Library::Load(options, error);
    auto second = Pkcs11Library::Load(options, error);
    ASSERT_TRUE(first && second);
    // Dropping the first owner must not finalise the module the second still uses; a zero return
    // from the info command shows the second still reaches the token.
    first.reset();
    char label[32];
    signed char slot[2] = {1, 1};
    EXPECT_EQ(second->TokCommand(TOKCMD_GET_INFO, label, 32, slot, 0, 0, 0), 0);
}

}  // namespace
