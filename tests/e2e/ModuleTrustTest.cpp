// SPDX-License-Identifier: Apache-2.0
// A module another account could have changed is not loaded: the person sees which file
// or folder is at fault, and the client carries on as it does for a module that cannot
// be loaded. The tests run as root in CI, so "another account" is uid 65534; the planted
// modules live under the build tree, whose folders are root's, unlike /tmp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/headless/HeadlessBackend.h"
#include "program/Startup.h"
#include "res/Resources.h"
#include "tests/support/SoftHsmToken.h"

namespace {

namespace fs = std::filesystem;
constexpr uid_t kOther = 65534;

enum class Plant { SystemModule, StickyOpenFolder, OtherOwner, GroupWritableFolder, LinkToAForeignFile };

struct TrustCase {
    const char* what;
    Plant plant;
    bool loaded;
};

class ModuleTrust : public ::testing::TestWithParam<TrustCase> {
protected:
    void SetUp() override {
        std::string pattern = (fs::current_path() / "module-trust-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        SetBackend(&m_ui);
    }
    void TearDown() override {
        SetBackend(nullptr);
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    // A copy of the SoftHSM2 module in folder (made with mode), and the path a person
    // would configure; culprit receives what the refusal must name.
    std::string PlantModule(Plant plant, std::string& culprit) {
        const std::string system = SoftHsmToken::ModulePath();
        const std::string folder = m_root + "/modules";
        const std::string copy = folder + "/libpkcs11.so";
        ::mkdir(folder.c_str(), 0755);
        if (plant == Plant::SystemModule) return system;
        fs::copy_file(system, copy);
        switch (plant) {
            case Plant::StickyOpenFolder:  // as /tmp: anyone may put a file there
                ::chmod(folder.c_str(), 01777);
                (void)::chown(copy.c_str(), kOther, kOther);
                culprit = copy;
                return copy;
            case Plant::OtherOwner:
                (void)::chown(copy.c_str(), kOther, kOther);
                culprit = copy;
                return copy;
            case Plant::GroupWritableFolder:  // a group the person is not alone in
                (void)::chown(folder.c_str(), static_cast<uid_t>(-1), kOther);
                ::chmod(folder.c_str(), 0775);
                culprit = folder;
                return copy;
            case Plant::LinkToAForeignFile: {
                (void)::chown(copy.c_str(), kOther, kOther);
                const std::string link = m_root + "/libmeu-token.so";
                fs::create_symlink(copy, link);
                culprit = copy;
                return link;
            }
            case Plant::SystemModule:
                break;
        }
        return system;
    }

    headless::HeadlessBackend m_ui{ClientResources()};
    std::string m_root;
};

TEST_P(ModuleTrust, AModuleOthersCouldChangeIsRefusedNamingTheFileOrFolderAtFault) {
    const SoftHsmToken token;  // SOFTHSM2_CONF points at a token of the test's own
    std::string culprit;
    Settings settings;
    settings.module = PlantModule(GetParam().plant, culprit);
    const std::unique_ptr<TokenLibrary> library = LoadTokenLibrary(settings);
    const std::vector<headless::MessageBoxRecord> boxes = m_ui.MessageBoxes();
    if (GetParam().loaded) {
        EXPECT_NE(library, nullptr);
        EXPECT_TRUE(boxes.empty());
        return;
    }
    EXPECT_EQ(library, nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "O m\363dulo PKCS#11 \"" + settings.module + "\" n\xE3o foi carregado: \"" + culprit +
                                 "\" pode ser alterado por outras pessoas al\xE9m de voc\xEA e do administrador.");
}

INSTANTIATE_TEST_SUITE_P(Plants, ModuleTrust,
                         ::testing::Values(TrustCase{"system_module", Plant::SystemModule, true},
                                           TrustCase{"sticky_open_folder", Plant::StickyOpenFolder, false},
                                           TrustCase{"owned_by_another", Plant::OtherOwner, false},
                                           TrustCase{"group_writable_folder", Plant::GroupWritableFolder, false},
                                           TrustCase{"link_to_a_foreign_file", Plant::LinkToAForeignFile, false}),
                         [](const ::testing::TestParamInfo<TrustCase>& tested) {
                             return std::string(tested.param.what);
                         });

}  // namespace
