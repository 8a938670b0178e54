// SPDX-License-Identifier: Apache-2.0
// The last good copy's manifest as text: change sections count only when they are
// whole, so a crash while one is added leaves the copy the manifest named before.
#include "token/softtoken/CopyManifest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

namespace {

CopyEntry EntryOf(const std::string& copy, const std::string& path, std::uint64_t size) {
    CopyEntry entry;
    entry.copy = copy;
    entry.file.relative = path;
    entry.file.size = size;
    entry.file.mtimeSeconds = 1700000000;
    entry.file.mtimeNanoseconds = 5;
    entry.file.inode = 42;
    return entry;
}

// What a manifest names: store file -> copy file.
std::map<std::string, std::string> Named(const CopyManifest& manifest) {
    std::map<std::string, std::string> named;
    for (const auto& [path, entry] : manifest.entries) named[path] = entry.copy;
    return named;
}

const CopyManifest& Base() {
    static const CopyManifest base = [] {
        CopyManifest manifest;
        manifest.next = 2;
        for (const CopyEntry& entry :
             {EntryOf("b0", "t/a.object", 10), EntryOf("b1", "t/with space.object", 20), EntryOf("-", "t/a.lock", 0)})
            manifest.entries[entry.file.relative] = entry;
        return manifest;
    }();
    return base;
}

struct Case {
    const char* what;
    std::string tail;  // after the whole manifest
    std::map<std::string, std::string> named;
    std::uint64_t next;
};

class Sections : public ::testing::TestWithParam<Case> {};

// Every case must parse, and the byte count it reports must equal the length of the base text
// alone, even when a whole section follows. The names and the next number come from that base plus
// whatever whole sections follow it.
TEST_P(Sections, OnlyWholeSectionsChangeWhatTheManifestNames) {
    const std::string whole = WholeManifestText(Base());
    CopyManifest parsed;
    std::size_t wholeBytes = 0;
    ASSERT_TRUE(ParseCopyManifest(whole + GetParam().tail, parsed, &wholeBytes));
    EXPECT_EQ(wholeBytes, whole.size());
    EXPECT_EQ(Named(parsed), GetParam().named);
    EXPECT_EQ(parsed.next, GetParam().next);
}

// Section 4 adds t/c.object as b3, moves t/a.object from b0 to b2 and drops t/a.lock. That is why
// kAfter has no lock entry and the expected next number becomes 4.
const std::string kSection =
    ChangeSectionText(4, {EntryOf("b3", "t/c.object", 30), EntryOf("b2", "t/a.object", 11)}, {"t/a.lock"});
const std::map<std::string, std::string> kBefore = {
    {"t/a.object", "b0"}, {"t/with space.object", "b1"}, {"t/a.lock", "-"}};
const std::map<std::string, std::string> kAfter = {
    {"t/a.object", "b2"}, {"t/with space.object", "b1"}, {"t/c.object", "b3"}};

// The cuts drop 4 bytes, 2 bytes, or all but the first 20 bytes of the section, and each leaves
// the base as it was. A whole section followed by a cut one keeps what the whole one named. An
// unknown line mark or a path with ".." voids its whole section, yet parsing still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Manifests, Sections,
    ::testing::Values(Case{"none", "", kBefore, 2}, Case{"one whole", kSection, kAfter, 4},
                      Case{"cut before its end line", kSection.substr(0, kSection.size() - 4), kBefore, 2},
                      Case{"cut inside its end line", kSection.substr(0, kSection.size() - 2), kBefore, 2},
                      Case{"cut inside an entry", kSection.substr(0, 20), kBefore, 2},
                      Case{"whole, then one cut short", kSection + kSection.substr(0, 30), kAfter, 4},
                      Case{"a line of neither kind", "changes 9\n? t/a.object\nend\n", kBefore, 2},
                      Case{"a path that leaves the store", "changes 9\n- ../a.object\nend\n", kBefore, 2}),
    [](const ::testing::TestParamInfo<Case>& param) {
        std::string name;
        // Test names may hold only letters, digits and underscores, so every other character
        // becomes '_'. The cast keeps std::isalnum away from negative char values.
        for (const char c : std::string(param.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(CopyManifest, AManifestWithoutItsEndIsNotACopy) {
    const std::string whole = WholeManifestText(Base());
    CopyManifest parsed;
    // Dropping the last 4 bytes of the base text, or giving no text at all, makes parsing fail.
    // Only the complete text parses, and it writes back byte for byte.
    EXPECT_FALSE(ParseCopyManifest(whole.substr(0, whole.size() - 4), parsed));
    EXPECT_FALSE(ParseCopyManifest("", parsed));
    EXPECT_TRUE(ParseCopyManifest(whole, parsed));
    EXPECT_EQ(parsed.entries.at("t/with space.object").file.size, 20u);
    EXPECT_EQ(WholeManifestText(parsed), whole);  // read back as it was written
}

}  // namespace
