// SPDX-License-Identifier: Apache-2.0
// A journal left by an import cut short, when it cannot be finished at once: a wrong PIN
// and a token that fails during the finishing keep it (and the token) as they were, and
// no new command overwrites it before it is finished. A deletion cut short and asked
// again is finished from its journal, and that is the whole of what the request does.
// A command the token refuses, reported as failed, is never finished later: not at the
// next login, nor once the token takes writes again. A journal another account could
// have written is never acted on, and stays where it is.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "tests/faults/FaultyLibrary.h"
#include "tests/faults/SweepCases.h"
#include "tests/faults/TokenContents.h"
#include "tests/support/SoftHsmToken.h"
#include "tests/support/TestPki.h"

namespace {

namespace fs = std::filesystem;

// The number of the n-th call of `function` since the module was armed; 0 if none.
int NthCall(const FaultInjectingModule& faults, const std::string& function, int n) {
    for (int k = 1, seen = 0; k <= faults.Count(); ++k) {
        if (faults.CallName(k) == function && ++seen == n) return k;
    }
    return 0;
}

class JournalRecovery : public ::testing::Test {
protected:
    void SetUp() override;

    std::string JournalDir() const { return m_token.Dir() + "/journal"; }
    std::unique_ptr<FaultyLibrary> Load() const {
        return std::make_unique<FaultyLibrary>(kSoPin, nullptr, JournalDir());
    }
    TokenContents Contents() const { return ReadTokenContents(SoftHsmToken::ModulePath(), {kOldPin}); }
    int Import(Pkcs11Library& library, const std::string& path, const char* name) const {
        return library.TokImportPkcs12(path.c_str(), kOldPin, static_cast<int>(std::strlen(kOldPin)), kPkcs12Password,
                                       name);
    }
    int LogIn(Pkcs11Library& library, const char* pin) const {
        return library.TokCommand(TOKCMD_LOGIN, const_cast<char*>(pin), static_cast<int>(std::strlen(pin)), nullptr, 0,
                                  0, 0);
    }
    int Delete(Pkcs11Library& library, const char* name) const {
        return library.TokDeleteCertificate(name, kOldPin, static_cast<int>(std::strlen(kOldPin)));
    }
    // The journal and the token as they are now, to come back to.
    void Keep(const std::string& where) const;
    void Restore(const std::string& where) const;

    SoftHsmToken m_token;
    testpki::TempDir m_dir;
    std::string m_alice;
    std::string m_carol;
};

void JournalRecovery::SetUp() {
    using namespace testpki;
    CertificateOptions options;
    options.commonName = "Alice";
    options.serialHex = "0A";
    options.key = MakeKey(KeyType::EcP256);
    m_alice = m_dir.Write("alice.p12", MakePkcs12(MakeCertificate(options), kPkcs12Password));
    options.commonName = "Carol";
    options.serialHex = "0C";
    options.key = MakeKey(KeyType::EcP256);
    m_carol = m_dir.Write("carol.p12", MakePkcs12(MakeCertificate(options), kPkcs12Password));
}

void JournalRecovery::Keep(const std::string& where) const {
    fs::create_directories(where);
    fs::copy(m_token.TokenDir(), where + "/tokens", fs::copy_options::recursive);
    fs::copy(JournalDir(), where + "/journal", fs::copy_options::recursive);
}

void JournalRecovery::Restore(const std::string& where) const {
    fs::remove_all(m_token.TokenDir());
    fs::remove_all(JournalDir());
    fs::copy(where + "/tokens", m_token.TokenDir(), fs::copy_options::recursive);
    fs::copy(where + "/journal", JournalDir(), fs::copy_options::recursive);
}

TEST_F(JournalRecovery, AJournalThatCannotBeFinishedYetIsKeptAndNeverOverwritten) {
    const TokenContents empty = Contents();
    // Carol's import loses its token at its second object: her private key stays.
    const std::string fresh = m_dir.path() + "/fresh";
    fs::copy(m_token.TokenDir(), fresh, fs::copy_options::recursive);
    int second = 0;
    {
        const std::unique_ptr<FaultyLibrary> loaded = Load();
        loaded->faults->Arm();
        ASSERT_EQ(Import(*loaded->library, m_carol, "Carol"), 0);
        second = NthCall(*loaded->faults, "C_CreateObject", 2);
    }
    ASSERT_GT(second, 0);
    fs::remove_all(m_token.TokenDir());
    fs::copy(fresh, m_token.TokenDir(), fs::copy_options::recursive);
    {
        const std::unique_ptr<FaultyLibrary> loaded = Load();
        loaded->faults->Arm();
        loaded->faults->PullOutAtCall(second);
        ASSERT_NE(Import(*loaded->library, m_carol, "Carol"), 0);
    }
    const TokenContents cut = Contents();
    ASSERT_NE(cut, empty);
    const std::string kept = m_dir.path() + "/kept";
    Keep(kept);

    EXPECT_NE(LogIn(*Load()->library, "wrong-pin"), 0);
    EXPECT_EQ(Contents(), cut) << "a refused PIN finished the journal";

    // Alice's import, whose finishing of Carol's journal cannot open its session, is refused
    // before it stores anything, and Carol's journal stays.
    int finishing = 0;
    {
        const std::unique_ptr<FaultyLibrary> loaded = Load();
        loaded->faults->Arm();
        ASSERT_EQ(Import(*loaded->library, m_alice, "Alice"), 0);
        finishing = NthCall(*loaded->faults, "C_OpenSession", 2);
    }
    ASSERT_GT(finishing, 0);
    Restore(kept);
    {
        const std::unique_ptr<FaultyLibrary> loaded = Load();
        loaded->faults->Arm();
        loaded->faults->FailCall(finishing, CKR_DEVICE_ERROR);
        EXPECT_EQ(Import(*loaded->library, m_alice, "Alice"), TOK_ERR_SESSION);
    }
    EXPECT_EQ(Contents(), cut);

    EXPECT_EQ(LogIn(*Load()->library, kOldPin), 0);
    EXPECT_EQ(Contents(), empty) << "Carol's import was not undone";
    EXPECT_TRUE(fs::is_empty(JournalDir()));
}

TEST_F(JournalRecovery, ADeletionCutShortAndAskedAgainIsFinishedOnceSparingAnotherIdentityOfTheName) {
    // Carol's identity under the name "Alice" too: a second identity of that name.
    {
        const std::unique_ptr<FaultyLibrary> loaded = Load();
        ASSERT_EQ(Import(*loaded->library, m_alice, "Alice"), 0);
        ASSERT_EQ(Import(*loaded->library, m_carol, "Alice"), 0);
    }
    const TokenContents both = Contents();
    int second = 0;
    const std::string kept = m_dir.path() + "/kept";
    Keep(kept);
    {
        const std::unique_ptr<FaultyLibrary> loaded = Load();
        loaded->faults->Arm();
        ASSERT_EQ(Delete(*loaded->library, "Alice"), 0);
        second = NthCall(*loaded->faults, "C_DestroyObject", 2);
    }
    ASSERT_GT(second, 0);
    const TokenContents one = Contents();
    ASSERT_EQ(one.objects.size() + 3, both.objects.size());
    Restore(kept);

    const std::unique_ptr<FaultyLibrary> loaded = Load();
    loaded->faults->Arm();
    loaded->faults->PullOutAtCall(second);  // the private key is gone, the rest stays
    ASSERT_NE(Delete(*loaded->library, "Alice"), 0);
    loaded->faults->Heal();
    EXPECT_EQ(Delete(*loaded->library, "Alice"), 0) << "the deletion asked again";
    loaded->library.reset();
    EXPECT_EQ(Contents(), one) << "the other identity of the name was deleted too, or the first not wholly";
}

// A token that refuses every C_DestroyObject from the nth on, as a read-only card does.
struct Refusal {
    const char* name;
    bool deletes;  // else the same file imported again under a new name (a replacing import)
    int refusedFrom;
};

class RefusedCommand : public JournalRecovery, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedCommand, IsNeverFinishedByALaterLoginNorOnceTheTokenTakesWrites) {
    const Refusal refusal = GetParam();
    ASSERT_EQ(Import(*Load()->library, m_alice, "Alice"), 0);
    TokenContents refused;
    {
        const std::unique_ptr<FaultyLibrary> loaded = Load();
        loaded->faults->Fail(Call::DestroyObject, CKR_TOKEN_WRITE_PROTECTED, refusal.refusedFrom, true);
        const int result =
            refusal.deletes ? Delete(*loaded->library, "Alice") : Import(*loaded->library, m_alice, "Alice Nova");
        EXPECT_NE(result, 0);
        refused = Contents();
        EXPECT_EQ(LogIn(*loaded->library, kOldPin), 0);  // the card refuses again: nothing is tried
        EXPECT_EQ(loaded->faults->Count(Call::DestroyObject), refusal.refusedFrom) << "a login destroyed again";
    }
    EXPECT_TRUE(!fs::exists(JournalDir()) || fs::is_empty(JournalDir())) << "the refused command left its journal";
    EXPECT_EQ(LogIn(*Load()->library, kOldPin), 0);  // the token takes writes now
    EXPECT_EQ(Contents(), refused) << "what the person was told had failed happened later";
    EXPECT_EQ(Import(*Load()->library, m_carol, "Carol"), 0) << "no journal stands in the way of the next command";
}

const Refusal kRefusals[] = {
    {"DeletionRefusedAtOnce", true, 1},
    {"DeletionRefusedAfterThePrivateKey", true, 2},
    {"ReplacementRefusedAtTheOlderCopy", false, 1},
};

// How a journal's file came to be another account's to write.
enum class Planted { OwnedByAnother, WritableByTheGroup, WritableByAll, ALink, InAFolderOthersWrite };

struct PlantedCase {
    const char* name;
    Planted how;
};

class PlantedJournal : public JournalRecovery, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedJournal, IsRefusedLeftInPlaceAndDestroysNothing) {
    ASSERT_EQ(Import(*Load()->library, m_alice, "Alice"), 0);
    const TokenContents alice = Contents();
    {
        // A deletion whose token went at its first step: a whole journal of Alice's deletion.
        const std::unique_ptr<FaultyLibrary> loaded = Load();
        loaded->faults->Fail(Call::DestroyObject, CKR_DEVICE_REMOVED);
        ASSERT_NE(Delete(*loaded->library, "Alice"), 0);
    }
    ASSERT_EQ(Contents(), alice);
    const std::vector<fs::path> journals(fs::directory_iterator(JournalDir()), fs::directory_iterator{});
    ASSERT_EQ(journals.size(), 1u);
    const std::string file = journals.front().string();
    switch (GetParam().how) {
        case Planted::OwnedByAnother:
            ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
            ASSERT_NE(geteuid(), 65534u);
            break;
        case Planted::WritableByTheGroup:  // a group of others (root's own group is root)
            ASSERT_EQ(chown(file.c_str(), static_cast<uid_t>(-1), 65534), 0);
            ASSERT_EQ(chmod(file.c_str(), 0620), 0);
            break;
        case Planted::WritableByAll:
            ASSERT_EQ(chmod(file.c_str(), 0602), 0);
            break;
        case Planted::ALink: {
            const std::string target = m_dir.path() + "/elsewhere";
            fs::rename(file, target);
            fs::create_symlink(target, file);
            break;
        }
        case Planted::InAFolderOthersWrite:
            ASSERT_EQ(chmod(JournalDir().c_str(), 0777), 0);
            break;
    }
    const auto stillThere = [&] { return fs::symlink_status(file).type() != fs::file_type::not_found; };

    {
        const std::unique_ptr<FaultyLibrary> loaded = Load();
        EXPECT_EQ(LogIn(*loaded->library, kOldPin), 0);
        EXPECT_NE(loaded->library->LastFailure().find("write journal: refused"), std::string::npos)
            << loaded->library->LastFailure();
    }
    EXPECT_EQ(Contents(), alice) << "a login acted on the planted journal";
    {
        const std::unique_ptr<FaultyLibrary> loaded = Load();
        // A command that would write its own journal over it is refused, with nothing done.
        EXPECT_EQ(Delete(*loaded->library, "Alice"), TOK_ERR_SESSION);
        EXPECT_NE(
            loaded->library->LastFailure().find(GetParam().how == Planted::InAFolderOthersWrite ? JournalDir() : file),
            std::string::npos)
            << "the refusal does not name the file at fault: " << loaded->library->LastFailure();
        EXPECT_EQ(Import(*loaded->library, m_carol, "Carol"), TOK_ERR_SESSION);
    }
    EXPECT_EQ(Contents(), alice);
    EXPECT_TRUE(stillThere()) << "the planted journal was removed";
}

const PlantedCase kPlanted[] = {
    {"OwnedByAnother", Planted::OwnedByAnother},
    {"WritableByTheGroup", Planted::WritableByTheGroup},
    {"WritableByAll", Planted::WritableByAll},
    {"ALink", Planted::ALink},
    {"InAFolderOthersWrite", Planted::InAFolderOthersWrite},
};

INSTANTIATE_TEST_SUITE_P(Files, PlantedJournal, ::testing::ValuesIn(kPlanted),
                         [](const ::testing::TestParamInfo<PlantedCase>& param) {
                             return std::string(param.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedCommand, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

}  // namespace
