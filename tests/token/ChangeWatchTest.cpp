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
