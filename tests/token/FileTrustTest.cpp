// SPDX-License-Identifier: Apache-2.0
// Files another account could have written are refused before the library believes them:
// the client's own files (journals, the store's copy and configuration) and the module it
// loads. The tests run as root in CI, so "another account" is uid 65534.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "token/os/FileTrust.h"
#include "token/os/System.h"

namespace {

namespace fs = std::filesystem;
// This uid and gid are given to files and folders that must look written by another account; the
// chown calls need root.
constexpr uid_t kOther = 65534;

// A private folder under the test's working folder (the build tree), whose folders above
// belong to the person or root, unlike /tmp.
class TrustFolder {
public:
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable string and the path
    // is taken from it afterwards. The folder is made with mode 0700.
    TrustFolder() {
        std::string pattern = (fs::current_path() / "file-trust-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        m_path = pattern;
    }
    // The error code keeps the destructor from throwing when something the test left cannot be
    // removed.
    ~TrustFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    // The mode is set after the file is written, so it holds whatever the umask did at creation.
    [[nodiscard]] std::string Make(const std::string& name, mode_t mode) const {
        const std::string path = m_path + "/" + name;
        std::ofstream(path) << "x";
        ::chmod(path.c_str(), mode);
        return path;
    }
    [[nodiscard]] const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

enum class Plant {
    Private,
    Missing,
    OtherOwner,
    OpenToAll,
    OpenToAForeignGroup,
    Link,
    Fifo,
    OpenFolder,
    ForeignFolder
};

// folderAtFault says whether the reported culprit must be the folder rather than the file.
struct OwnCase {
    const char* name;
    Plant plant;
    os::Ownership expected;
    bool folderAtFault;
};

// This makes gtest print a failing case by its name instead of as the struct's raw bytes.
void PrintTo(const OwnCase& c, std::ostream* out) { *out << c.name; }

class OwnFiles : public ::testing::TestWithParam<OwnCase> {};

// The folder is 0700, so only the file's own owner, mode and kind can spoil the Private case.
TEST_P(OwnFiles, OnlyThePersonsPrivateRegularFileInAPrivateFolderIsBelieved) {
    const TrustFolder root;
    const std::string folder = root.Path() + "/data";
    ::mkdir(folder.c_str(), 0700);
    const std::string file = folder + "/write-journal-31";
    switch (GetParam().plant) {
        case Plant::Private:
            std::ofstream(file) << "x";
            ::chmod(file.c_str(), 0600);
            break;
        case Plant::Missing:
            break;
        case Plant::OtherOwner:
            std::ofstream(file) << "x";
            ::chmod(file.c_str(), 0600);
            ASSERT_EQ(::chown(file.c_str(), kOther, kOther), 0);
            break;
        case Plant::OpenToAll:
            std::ofstream(file) << "x";
            ::chmod(file.c_str(), 0606);
            break;
        case Plant::OpenToAForeignGroup:
            // The file belongs to the person but its group is the other account's, and mode 0660
            // lets that group write it.
            std::ofstream(file) << "x";
            ASSERT_EQ(::chown(file.c_str(), ::geteuid(), kOther), 0);
            ::chmod(file.c_str(), 0660);
            break;
        case Plant::Link:
            // The link leads to a private regular file, so it is refused for being a link, not for
            // where it leads.
            ASSERT_EQ(::symlink(root.Make("elsewhere", 0600).c_str(), file.c_str()), 0);
            break;
        case Plant::Fifo:
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
            break;
        // The file itself is private, but a 0777 folder lets anyone replace it, so the folder is
        // named as the culprit.
        case Plant::OpenFolder:
            std::ofstream(file) << "x";
            ::chmod(file.c_str(), 0600);
            ::chmod(folder.c_str(), 0777);
            break;
        case Plant::ForeignFolder:
            std::ofstream(file) << "x";
            ::chmod(file.c_str(), 0600);
            ASSERT_EQ(::chown(folder.c_str(), kOther, kOther), 0);
            break;
    }
    // The culprit and reason are only checked on a Foreign verdict.
    const os::OwnershipCheck check = os::CheckOwnFile(file);
    EXPECT_EQ(check.verdict, GetParam().expected);
    if (check.verdict == os::Ownership::Foreign) {
        EXPECT_EQ(check.culprit, GetParam().folderAtFault ? folder : file);
        EXPECT_FALSE(check.reason.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Plants, OwnFiles,
    ::testing::Values(OwnCase{"Private", Plant::Private, os::Ownership::Own, false},
                      OwnCase{"Missing", Plant::Missing, os::Ownership::Missing, false},
                      OwnCase{"OtherOwner", Plant::OtherOwner, os::Ownership::Foreign, false},
                      OwnCase{"OpenToAll", Plant::OpenToAll, os::Ownership::Foreign, false},
                      OwnCase{"OpenToAForeignGroup", Plant::OpenToAForeignGroup, os::Ownership::Foreign, false},
                      OwnCase{"Link", Plant::Link, os::Ownership::Foreign, false},
                      OwnCase{"Fifo", Plant::Fifo, os::Ownership::Foreign, false},
                      OwnCase{"OpenFolder", Plant::OpenFolder, os::Ownership::Foreign, true},
                      OwnCase{"ForeignFolder", Plant::ForeignFolder, os::Ownership::Foreign, true}),
    [](const ::testing::TestParamInfo<OwnCase>& c) { return std::string(c.param.name); });

// This returns the first candidate that exists, or an empty string when none does; the test below
// then stops at its assertion.
std::string SystemModule() {
    for (const std::string& candidate : os::EmbeddedModuleCandidates()) {
        if (fs::exists(candidate)) return candidate;
    }
    return {};
}

class ModuleFiles : public ::testing::Test {
protected:
    // A 0644 file in the test's own folder is judged together with the folders above it. If even
    // that is refused, the fault lies with the machine's folders and not with the check.
    void SetUp() override {
        if (os::CheckModuleFile(m_root.Make("probe.so", 0644)).Foreign())
            GTEST_SKIP() << "the folders above the build tree are open to others; nothing here can be trusted";
    }
    TrustFolder m_root;
};

// A bare file name, a 0755 copy in a private folder, and a link to the system module are all
// accepted. A missing path is reported as Missing, not as Foreign.
TEST_F(ModuleFiles, TheSystemsModuleABareNameAndAPrivateCopyAreLoaded) {
    const std::string system = SystemModule();
    ASSERT_FALSE(system.empty());
    EXPECT_EQ(os::CheckModuleFile(system).verdict, os::Ownership::Own);
    EXPECT_EQ(os::CheckModuleFile("opensc-pkcs11.so").verdict, os::Ownership::Own);
    EXPECT_EQ(os::CheckModuleFile(m_root.Make("vendor.so", 0755)).verdict, os::Ownership::Own);
    const std::string link = m_root.Path() + "/link.so";
    ASSERT_EQ(::symlink(system.c_str(), link.c_str()), 0);
    EXPECT_EQ(os::CheckModuleFile(link).verdict, os::Ownership::Own);
    EXPECT_EQ(os::CheckModuleFile(m_root.Path() + "/absent.so").verdict, os::Ownership::Missing);
}

TEST_F(ModuleFiles, AModuleAnotherAccountCouldHaveWrittenIsRefusedNamingTheFileOrFolder) {
    const std::string theirs = m_root.Make("theirs.so", 0755);
    ASSERT_EQ(::chown(theirs.c_str(), kOther, kOther), 0);
    EXPECT_EQ(os::CheckModuleFile(theirs).culprit, theirs);

    // The sticky bit on a 01777 folder stops others from removing or renaming the person's file. A
    // file owned by another account there is still refused, naming the file itself.
    const std::string sticky = m_root.Path() + "/shared";
    ::mkdir(sticky.c_str(), 0700);
    ::chmod(sticky.c_str(), 01777);
    const std::string mine = sticky + "/mine.so";
    std::ofstream(mine) << "x";
    EXPECT_EQ(os::CheckModuleFile(mine).verdict, os::Ownership::Own);  // no one else can replace it
    const std::string planted = sticky + "/planted.so";
    std::ofstream(planted) << "x";
    ASSERT_EQ(::chown(planted.c_str(), kOther, kOther), 0);
    EXPECT_EQ(os::CheckModuleFile(planted).culprit, planted);
    // A plain 0777 folder has no sticky bit, so the folder is the culprit.
    const std::string open = m_root.Path() + "/open";
    ::mkdir(open.c_str(), 0700);
    ::chmod(open.c_str(), 0777);
    const std::string inOpen = open + "/vendor.so";
    std::ofstream(inOpen) << "x";
    EXPECT_EQ(os::CheckModuleFile(inOpen).culprit, open);

    // A group-writable folder whose group is the other account's is refused in the same way as a
    // world-writable one.
    const std::string group = m_root.Path() + "/team";
    ::mkdir(group.c_str(), 0700);
    ASSERT_EQ(::chown(group.c_str(), ::geteuid(), kOther), 0);
    ::chmod(group.c_str(), 0775);
    const std::string inGroup = group + "/vendor.so";
    std::ofstream(inGroup) << "x";
    EXPECT_EQ(os::CheckModuleFile(inGroup).culprit, group);

    // A link in a private folder is as good as what it leads to; a link of another's, nothing.
    const std::string link = m_root.Path() + "/pointer.so";
    ASSERT_EQ(::symlink(inOpen.c_str(), link.c_str()), 0);
    const os::OwnershipCheck followed = os::CheckModuleFile(link);
    EXPECT_TRUE(followed.Foreign());
    // The check follows the link and names the folder it resolves to. The expectation is therefore
    // the canonical path, in case the working folder itself is reached through a link.
    EXPECT_EQ(followed.culprit, fs::canonical(open).string());
    // lchown changes the owner of the link, not of its target. A link owned by another account is
    // refused, naming the link, even though it leads to the system module.
    const std::string theirLink = sticky + "/their-link.so";
    ASSERT_EQ(::symlink(SystemModule().c_str(), theirLink.c_str()), 0);
    ASSERT_EQ(::lchown(theirLink.c_str(), kOther, kOther), 0);
    EXPECT_EQ(os::CheckModuleFile(theirLink).culprit, theirLink);
}

}  // namespace

#endif
