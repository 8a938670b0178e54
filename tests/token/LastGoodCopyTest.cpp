// SPDX-License-Identifier: Apache-2.0
// The last good copy's list of files on a store of plain files: what a copy adds goes in
// a section at the list's end, a section cut short is never built upon (the list is
// rewritten whole instead), and a restore puts back what the sections say.
#include "token/softtoken/LastGoodCopy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/TestPki.h"

namespace {

namespace fs = std::filesystem;

std::string TextOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(LastGoodCopy, ASectionCutShortIsNeverBuiltUponAndARestorePutsBackWhatTheSectionsSay) {
    testpki::TempDir scratch;
    const fs::path data = scratch.path();
    const fs::path token = data / "tokens" / "t";
    fs::create_directories(token);
    // Old files: a file written in the last moments is kept as "recent" and looked at
    // again by a later copy, so how long the steps took would decide how big a section is.
    const auto anHourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int i = 0; i < 40; ++i) {
        Write(token / ("f" + std::to_string(i)), "first " + std::to_string(i));
        fs::last_write_time(token / ("f" + std::to_string(i)), anHourAgo);
    }
    const fs::path manifest = data / "last-good" / "manifest";
    std::string why;
    ASSERT_TRUE(LastGoodCopy(data.string()).Refresh(why)) << why;

    // A crash while a section was added, then the store changes.
    std::ofstream(manifest, std::ios::binary | std::ios::app) << "changes 9\n- t/f1";
    Write(token / "f2", "second, longer");
    LastGoodCopy copy(data.string());
    ASSERT_TRUE(copy.Refresh(why)) << why;
    EXPECT_EQ(TextOf(manifest).find("changes 9"), std::string::npos);

    // Later copies of the same process add sections.
    Write(token / "f3", "third, longer still");
    fs::remove(token / "f4");
    Write(token / "new", "new");
    ASSERT_TRUE(copy.Refresh(why)) << why;
    EXPECT_NE(TextOf(manifest).find("\nchanges "), std::string::npos);

    Write(token / "f2", "x");
    Write(token / "f3", "y");
    Write(token / "f4", "back from the dead");
    fs::remove(token / "new");
    ASSERT_TRUE(LastGoodCopy(data.string()).Restore(why)) << why;
    EXPECT_EQ(TextOf(token / "f1"), "first 1");
    EXPECT_EQ(TextOf(token / "f2"), "second, longer");
    EXPECT_EQ(TextOf(token / "f3"), "third, longer still");
    EXPECT_FALSE(fs::exists(token / "f4"));
    EXPECT_EQ(TextOf(token / "new"), "new");
    EXPECT_EQ(TextOf(token / "f39"), "first 39");
}

}  // namespace
