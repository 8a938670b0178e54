// SPDX-License-Identifier: Apache-2.0
// The store guard learns what changed in the store from the system as it changes, also
// when another program changes it between two commands: the next command's copy holds
// the store as that program left it, so a restore never brings back a file it rewrote
// or removed, nor drops one it added.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/token/EmbeddedStoreFixture.h"

namespace {

namespace fs = std::filesystem;

enum class Change { Added, RewrittenInPlace, Removed };

std::string TextOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ChangeName(const ::testing::TestParamInfo<Change>& param) {
    switch (param.param) {
        case Change::Added:
            return "Added";
        case Change::RewrittenInPlace:
            return "RewrittenInPlace";
        case Change::Removed:
            return "Removed";
    }
    return "Unknown";
}

class OtherProgram : public EmbeddedStoreTest, public ::testing::WithParamInterface<Change> {
protected:
    // An object file of another program's, whole: a copy of one of the token's.
    std::string Theirs() const { return fs::path(TokenFile()).parent_path().string() + "/theirs.object"; }
};

TEST_P(OtherProgram, AChangeBetweenCommandsIsInTheNextCommandsCopy) {
    ASSERT_TRUE(Start().ok);
    ASSERT_EQ(Import("Ana", "Ana"), 0);
    const std::string object = TextOf(AnObjectFile());
    if (GetParam() != Change::Added) Overwrite(Theirs(), object);
    ASSERT_EQ(Login(), 0);  // its copy holds their file as it was

    std::string expected = object;
    switch (GetParam()) {
        case Change::Added:
            Overwrite(Theirs(), object);
            break;
        case Change::RewrittenInPlace:
            // The same size, within the same moment: only its bytes tell it apart.
            expected[7] = static_cast<char>(expected[7] + 1);  // the generation counter
            Overwrite(Theirs(), expected);
            break;
        case Change::Removed:
            fs::remove(Theirs());
            expected.clear();
            break;
    }
    ASSERT_EQ(Import("Bruno", "Bruno"), 0);  // its copy is the one a restore puts back
    Stop();
    CutTo(TokenFile(), 0);
    const SoftTokenResult restarted = Start();
    ASSERT_TRUE(restarted.ok) << restarted.error;
    EXPECT_FALSE(restarted.notice.empty());
    EXPECT_EQ(fs::exists(Theirs()), !expected.empty());
    if (!expected.empty()) {
        EXPECT_EQ(TextOf(Theirs()), expected);
    }
    EXPECT_EQ(Login(), 0);
}

INSTANTIATE_TEST_SUITE_P(Changes, OtherProgram,
                         ::testing::Values(Change::Added, Change::RewrittenInPlace, Change::Removed), ChangeName);

}  // namespace
