// SPDX-License-Identifier: Apache-2.0
// Replacing a file durably: the new contents go through a temporary file no one can
// foretell, a link planted where an earlier version put its temporary is removed, not
// written through, and what attempts cut short left beside the file goes.
#include "token/os/DurableFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tests/support/TestPki.h"

namespace {

namespace fs = std::filesystem;

std::string TextOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::set<std::string> NamesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(DurableFiles, AReplaceLeavesOnlyTheNewFileAndWritesThroughNoLink) {
    testpki::TempDir scratch;
    const fs::path folder = fs::path(scratch.path()) / "data";
    const fs::path elsewhere = fs::path(scratch.path()) / "victim";
    fs::create_directories(folder);
    std::ofstream(elsewhere) << "not yours";
    const std::string target = (folder / "settings").string();
    std::ofstream(target) << "old";
    // What a kill left: an earlier version's fixed temporary (here a link someone
    // planted), and temporaries of ours; and files that only look alike, kept.
    ASSERT_EQ(symlink(elsewhere.string().c_str(), (target + ".tmp").c_str()), 0);
    std::ofstream(target + ".tmp-0123456789abcdef") << "half";
    ASSERT_EQ(symlink(elsewhere.string().c_str(), (target + ".tmp-fedcba9876543210").c_str()), 0);
    std::ofstream(folder / "settings.tmp-note") << "someone's";
    std::ofstream(folder / "other.tmp-0123456789abcdef") << "another file's";

    ASSERT_TRUE(os::ReplaceFileSynced(target, "new"));

    EXPECT_EQ(TextOf(target), "new");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(TextOf(elsewhere), "not yours");
    EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"settings", "settings.tmp-note", "other.tmp-0123456789abcdef"}));
}

TEST(DurableFiles, TemporaryNamesAreFreshAndANewFileIsNeverMadeThroughALink) {
    testpki::TempDir scratch;
    const std::string path = (fs::path(scratch.path()) / "journal").string();
    const std::string first = os::TemporaryNameFor(path);
    EXPECT_EQ(first.rfind(path + ".tmp-", 0), 0u) << first;
    EXPECT_NE(first, os::TemporaryNameFor(path));

    const fs::path elsewhere = fs::path(scratch.path()) / "victim";
    std::ofstream(elsewhere) << "not yours";
    ASSERT_EQ(symlink(elsewhere.string().c_str(), first.c_str()), 0);
    EXPECT_FALSE(os::WriteNewFileSynced(first, "planted"));
    EXPECT_EQ(TextOf(elsewhere), "not yours");
}

}  // namespace
