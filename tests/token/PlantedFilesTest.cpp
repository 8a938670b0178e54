// SPDX-License-Identifier: Apache-2.0
// The embedded token's own files that start-up acts on (its configuration, its SO PIN
// file, the last good copy's list) are used only while they are the person's: a file
// owned by another account, writable by others, a link, or in a folder others may
// write is refused with a message naming it, left where it is, and not acted on.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/token/EmbeddedStoreFixture.h"
#include "token/softtoken/EmbeddedSoPin.h"

namespace {

namespace fs = std::filesystem;

enum class Plant { ForeignOwner, GroupWritable, WorldWritable, Link, FolderOpen };
enum class OwnFile { Configuration, SoPin, CopyList };

struct PlantedCase {
    OwnFile file;
    Plant plant;
};

std::string TextOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class PlantedFile : public EmbeddedStoreTest, public ::testing::WithParamInterface<PlantedCase> {
protected:
    std::string PathOf(OwnFile file) const {
        switch (file) {
            case OwnFile::Configuration:
                return m_dir + "/softhsm2.conf";
            case OwnFile::SoPin:
                return EmbeddedSoPinPath(m_dir);
            case OwnFile::CopyList:
                return m_dir + "/last-good/manifest";
        }
        return {};
    }
    static void Apply(const std::string& path, Plant plant) {
        switch (plant) {
            case Plant::ForeignOwner:
                ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
                return;
            case Plant::GroupWritable:
                ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), 65534), 0);  // another group's
                ASSERT_EQ(::chmod(path.c_str(), 0620), 0);
                return;
            case Plant::WorldWritable:
                ASSERT_EQ(::chmod(path.c_str(), 0602), 0);
                return;
            case Plant::Link:
                fs::rename(path, path + ".real");
                ASSERT_EQ(::symlink((path + ".real").c_str(), path.c_str()), 0);
                return;
            case Plant::FolderOpen:
                ASSERT_EQ(::chmod(fs::path(path).parent_path().c_str(), 0777), 0);
                return;
        }
    }
};

TEST_P(PlantedFile, IsRefusedWithItsNameLeftAsItIsAndNotActedOn) {
    const PlantedCase& planted = GetParam();
    ASSERT_TRUE(Start().ok);
    ASSERT_EQ(Import("Ana", "Ana"), 0);
    ASSERT_EQ(Login(), 0);  // the copy holds Ana
    Stop();
    const std::string path = PathOf(planted.file);
    const std::string contents = TextOf(path);
    Apply(path, planted.plant);
    if (planted.file == OwnFile::CopyList) CutTo(TokenFile(), 0);  // a restore would read the list

    const SoftTokenResult result = Start();
    const std::string told = result.ok ? result.notice : result.error;
    EXPECT_NE(told.find(path), std::string::npos) << told;
    EXPECT_NE(told.find("n\xE3o foi usado"), std::string::npos) << told;
    EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
    EXPECT_EQ(TextOf(path), contents) << "left as it was";
    switch (planted.file) {
        case OwnFile::Configuration:
            EXPECT_FALSE(result.ok) << "the module is not pointed at it";
            break;
        case OwnFile::SoPin: {
            EXPECT_TRUE(result.ok);
            SecretText soPin;
            EXPECT_FALSE(ReadEmbeddedSoPin(m_dir, soPin));
            break;
        }
        case OwnFile::CopyList:
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(fs::file_size(TokenFile()), 0u) << "nothing restored from it";
            break;
    }
}

// The data folder itself is narrowed at every start, so an open folder is tried where
// start-up leaves it as it is: the copy's.
INSTANTIATE_TEST_SUITE_P(Plants, PlantedFile,
                         ::testing::Values(PlantedCase{OwnFile::Configuration, Plant::ForeignOwner},
                                           PlantedCase{OwnFile::Configuration, Plant::GroupWritable},
                                           PlantedCase{OwnFile::Configuration, Plant::Link},
                                           PlantedCase{OwnFile::SoPin, Plant::ForeignOwner},
                                           PlantedCase{OwnFile::SoPin, Plant::WorldWritable},
                                           PlantedCase{OwnFile::SoPin, Plant::Link},
                                           PlantedCase{OwnFile::CopyList, Plant::ForeignOwner},
                                           PlantedCase{OwnFile::CopyList, Plant::GroupWritable},
                                           PlantedCase{OwnFile::CopyList, Plant::Link},
                                           PlantedCase{OwnFile::CopyList, Plant::FolderOpen}));

}  // namespace
