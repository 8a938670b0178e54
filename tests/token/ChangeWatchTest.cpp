// SPDX-License-Identifier: Apache-2.0
// The system's word on what changed in a directory: every kind of change to an entry is
// told, and what the watch cannot vouch for makes it say the changes are unknown (the
// store guard then lists the store). Windows has no watch here: there the changes are
// always unknown.
#include "token/os/ChangeWatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "tests/support/TestPki.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const char* text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
}

struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;  // in the watched directory
    std::set<std::string> told;                   // names told; none: the changes are unknown
};

class Watched : public ::testing::TestWithParam<Case> {};

TEST_P(Watched, EveryChangeIsToldOrTheChangesAreUnknown) {
#ifdef _WIN32
    GTEST_SKIP() << "no watch on Windows: the store is listed instead";
#endif
    testpki::TempDir scratch;
    const fs::path directory = fs::path(scratch.path()) / "d";
    fs::create_directories(directory);
    Write(directory / "old", "x");
    os::ChangeWatch watch;
    ASSERT_TRUE(watch.Watch(directory.string()));
    std::vector<os::ChangeWatch::Change> nothing;
    ASSERT_TRUE(watch.Collect(nothing));
    EXPECT_TRUE(nothing.empty());

    GetParam().change(directory);
    std::vector<os::ChangeWatch::Change> changes;
    const bool known = watch.Collect(changes);
    EXPECT_EQ(known, !GetParam().told.empty());
    if (!known) return;
    std::set<std::string> told;
    for (const os::ChangeWatch::Change& change : changes) {
        EXPECT_EQ(change.directory, directory.string());
        told.insert(change.name);
    }
    EXPECT_EQ(told, GetParam().told);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, Watched,
    ::testing::Values(
        Case{"added", [](const fs::path& d) { Write(d / "new", "y"); }, {"new"}},
        Case{"written", [](const fs::path& d) { Write(d / "old", "y"); }, {"old"}},
        Case{"cut", [](const fs::path& d) { fs::resize_file(d / "old", 0); }, {"old"}},
        Case{"touched",
             [](const fs::path& d) {
                 fs::last_write_time(d / "old", fs::last_write_time(d / "old") - std::chrono::hours(1));
             },
             {"old"}},
        Case{"removed", [](const fs::path& d) { fs::remove(d / "old"); }, {"old"}},
        Case{"renamed", [](const fs::path& d) { fs::rename(d / "old", d / "new"); }, {"old", "new"}},
        Case{"the directory removed", [](const fs::path& d) { fs::remove_all(d); }, {}},
        Case{"the directory renamed", [](const fs::path& d) { fs::rename(d, d.parent_path() / "e"); }, {}}),
    [](const ::testing::TestParamInfo<Case>& param) {
        std::string name;
        for (const char c : std::string(param.param.what)) name += c == ' ' ? '_' : c;
        return name;
    });

// A store reached through a link (a home folder on another disk, or the store folder
// itself a link) is watched where the link leads, and told under the path given; once
// the link leads elsewhere, the directory given is another one, and the changes are
// unknown.
TEST(ChangeWatch, FollowsALinkAndNoticesWhenItLeadsElsewhere) {
#ifdef _WIN32
    GTEST_SKIP() << "no watch on Windows: the store is listed instead";
#endif
    for (const bool storeIsTheLink : {false, true}) {
        testpki::TempDir scratch;
        const fs::path root(scratch.path());
        fs::create_directories(root / "disk" / "tokens");
        fs::create_directories(root / "other" / "tokens");
        // What the link names, where it leads first and where it leads after.
        const fs::path link = storeIsTheLink ? root / "tokens" : root / "home";
        const fs::path first = storeIsTheLink ? root / "disk" / "tokens" : root / "disk";
        const fs::path then = storeIsTheLink ? root / "other" / "tokens" : root / "other";
        const fs::path given = storeIsTheLink ? link : link / "tokens";
        fs::create_directory_symlink(first, link);
        os::ChangeWatch watch;
        ASSERT_TRUE(watch.Watch(given.string())) << storeIsTheLink;

        Write(given / "new", "y");
        std::vector<os::ChangeWatch::Change> changes;
        ASSERT_TRUE(watch.Collect(changes)) << storeIsTheLink;
        ASSERT_FALSE(changes.empty()) << storeIsTheLink;
        for (const os::ChangeWatch::Change& change : changes) {
            EXPECT_EQ(change.directory, given.string());
            EXPECT_EQ(change.name, "new");
        }

        fs::create_directory_symlink(then, root / "relinked");
        fs::rename(root / "relinked", link);
        changes.clear();
        EXPECT_FALSE(watch.Collect(changes)) << storeIsTheLink;
    }
}

TEST(ChangeWatch, ADirectoryThatCannotBeWatchedLeavesTheChangesUnknown) {
    testpki::TempDir scratch;
    os::ChangeWatch watch;
    EXPECT_FALSE(watch.Watch(scratch.path() + "/missing"));
    std::vector<os::ChangeWatch::Change> changes;
    EXPECT_FALSE(watch.Collect(changes));
    watch.Reset();
#ifndef _WIN32
    EXPECT_TRUE(watch.Watch(scratch.path()));
    EXPECT_TRUE(watch.Collect(changes));  // watching afresh after a reset
#endif
}

}  // namespace
