// SPDX-License-Identifier: Apache-2.0
// Multi-object commands cut short, and what the next sight of the token makes of them.
//
// Each writing command (a PKCS#12 import, the same identity imported again under another
// name and under its own, a deletion) runs once un-faulted, which counts its N module
// calls and records the token before and after. Then, on a fresh copy of the token each
// time, for every k in 1..N:
//   - a child process runs the command and is killed with SIGKILL just before call k
//     reaches the module (no clean-up of any kind runs). The token's first sight by a new
//     library (the probe, without a PIN) must leave it exactly as the kill did (a
//     deletion of a certificate alone it finishes already, needing no login), and the
//     next command carrying the PIN (a login) must bring it to the old contents or the
//     complete new ones: every identity whole or absent, no second copy, no key left
//     behind, the journal gone;
//   - the token is pulled out at call k and plugged in again, and the same library
//     probes it and logs in: the same rule.
// Contents are compared whole (TokenContents.h: every object's class, label and id, the
// values of certificates and data objects, the token's label and PIN).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>

#include "tests/faults/FaultyLibrary.h"
#include "tests/faults/SweepCases.h"
#include "tests/faults/SweepPki.h"
#include "tests/faults/TokenContents.h"
#include "tests/support/SoftHsmToken.h"
#include "tests/support/TestPki.h"

namespace {

namespace fs = std::filesystem;

struct Files {
    std::string carol;  // a new identity with a CA certificate already on the token and a new one
    std::string alice;  // the identity already on the token
    std::string bob;    // a certificate alone, already on the token
};

struct WritingCommand {
    const char* name;
    int (*run)(Pkcs11Library&, const Files&);
    bool privateObjects;  // its journal names a private key, which only a login can finish
};

int PinLength() { return static_cast<int>(std::strlen(kOldPin)); }

int ImportNew(Pkcs11Library& library, const Files& files) {
    return library.TokImportPkcs12(files.carol.c_str(), kOldPin, PinLength(), kPkcs12Password, "Carol");
}

int ImportReplacing(Pkcs11Library& library, const Files& files) {
    return library.TokImportPkcs12(files.alice.c_str(), kOldPin, PinLength(), kPkcs12Password, "Alice Nova");
}

// Old and new copies carry the same class, id and label: only their number tells them apart.
int ImportSameName(Pkcs11Library& library, const Files& files) {
    return library.TokImportPkcs12(files.alice.c_str(), kOldPin, PinLength(), kPkcs12Password, "Alice");
}

int Delete(Pkcs11Library& library, const Files&) { return library.TokDeleteCertificate("Alice", kOldPin, PinLength()); }

int DeleteCertificateAlone(Pkcs11Library& library, const Files&) {
    return library.TokDeleteCertificate("Bob", kOldPin, PinLength());
}

int FirstSight(Pkcs11Library& library) {
    std::array<char, 32> label;
    label.fill(' ');
    std::array<signed char, 2> slot = {1, 1};
    return library.TokCommand(TOKCMD_GET_INFO, label.data(), 32, slot.data(), 0, 0, 0);
}

int LogIn(Pkcs11Library& library) {
    return library.TokCommand(TOKCMD_LOGIN, const_cast<char*>(kOldPin), PinLength(), nullptr, 0, 0, 0);
}

class KillSweep : public ::testing::TestWithParam<WritingCommand> {
protected:
    void SetUp() override;

    std::string JournalDir() const { return m_token.Dir() + "/journal"; }
    std::unique_ptr<FaultyLibrary> Load() const {
        return std::make_unique<FaultyLibrary>(kSoPin, nullptr, JournalDir());
    }
    // The prepared token copied back in place, and no journal.
    void FreshToken() const;
    TokenContents Contents() const { return ReadTokenContents(SoftHsmToken::ModulePath(), {kOldPin}); }
    int CountCalls();
    // Runs the command in a child process killed at call k; its wait status.
    int RunKilled(int k) const;
    // After the token's first sight and a login: the old contents or the new, and no journal.
    void ExpectWholeOrAbsent(const TokenContents& left, const std::string& when) const;

    SoftHsmToken m_token;
    testpki::TempDir m_dir;
    Files m_files;
    std::string m_prepared;
    TokenContents m_before;
    TokenContents m_after;
};

void KillSweep::SetUp() {
    using namespace testpki;
    const SweepAuthorities authorities = MakeSweepAuthorities();
    const TestCertificate& firstCa = authorities.first;
    const TestCertificate& secondCa = authorities.second;
    const TestCertificate alice = MakePerson(firstCa, "Alice", "0A");
    const TestCertificate carol = MakePerson(secondCa, "Carol", "0D");
    const TestCertificate bob = MakePerson(firstCa, "Bob", "0B");
    m_files.alice = m_dir.Write("alice.p12", MakePkcs12(alice, kPkcs12Password, false, {firstCa.der}));
    m_files.carol = m_dir.Write("carol.p12", MakePkcs12(carol, kPkcs12Password, false, {secondCa.der, firstCa.der}));

    {
        const std::unique_ptr<FaultyLibrary> loaded = Load();
        ASSERT_EQ(ImportReplacing(*loaded->library, m_files), 0);
        ASSERT_EQ(ImportSameName(*loaded->library, m_files), 0);  // Alice, under her own name
        ASSERT_EQ(loaded->library->TokImportCertificate(m_dir.Write("bob.cer", bob.der).c_str()), 0);
    }
    m_prepared = m_token.Dir() + "/prepared";
    fs::copy(m_token.TokenDir(), m_prepared, fs::copy_options::recursive);
}

void KillSweep::FreshToken() const {
    fs::remove_all(m_token.TokenDir());
    fs::copy(m_prepared, m_token.TokenDir(), fs::copy_options::recursive);
    fs::remove_all(JournalDir());
}

int KillSweep::CountCalls() {
    FreshToken();
    m_before = Contents();
    int calls = 0;
    {
        const std::unique_ptr<FaultyLibrary> loaded = Load();
        loaded->faults->Arm();
        EXPECT_EQ(GetParam().run(*loaded->library, m_files), 0);
        calls = loaded->faults->Count();
    }
    m_after = Contents();
    EXPECT_TRUE(fs::is_empty(JournalDir())) << "a journal left after the command succeeded";
    return calls;
}

int KillSweep::RunKilled(int k) const {
    const pid_t child = fork();
    if (child == 0) {
        int code = 3;
        try {
            const std::unique_ptr<FaultyLibrary> loaded = Load();
            loaded->faults->Arm();
            loaded->faults->KillAtCall(k);
            code = GetParam().run(*loaded->library, m_files) == 0 ? 0 : 1;
        } catch (...) {
        }
        _exit(code);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return status;
}

void KillSweep::ExpectWholeOrAbsent(const TokenContents& left, const std::string& when) const {
    EXPECT_TRUE(left == m_before || left == m_after)
        << when << ": " << Describe(left) << "\nold: " << Describe(m_before) << "\nnew: " << Describe(m_after);
    EXPECT_TRUE(!fs::exists(JournalDir()) || fs::is_empty(JournalDir())) << when << ": the journal was kept";
}

TEST_P(KillSweep, KilledAtEveryCallTheNextLoginLeavesTheOldOrTheNewContents) {
    const int calls = CountCalls();
    ASSERT_GT(calls, 0);
    for (int k = 1; k <= calls; ++k) {
        const std::string when = std::string(GetParam().name) + " killed at call " + std::to_string(k);
        FreshToken();
        const int status = RunKilled(k);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << when << ": wait status " << status;
        const TokenContents cut = Contents();
        EXPECT_EQ(FirstSight(*Load()->library), 0) << when;
        if (GetParam().privateObjects) {
            EXPECT_EQ(Contents(), cut) << when << ": the first sight, without a PIN, changed the token";
        } else {
            ExpectWholeOrAbsent(Contents(), when + ", then seen without a PIN");
        }
        EXPECT_EQ(LogIn(*Load()->library), 0) << when;
        ExpectWholeOrAbsent(Contents(), when);
    }
}

TEST_P(KillSweep, PulledOutAtEveryCallTheTokensReturnLeavesTheOldOrTheNewContents) {
    const int calls = CountCalls();
    for (int k = 1; k <= calls; ++k) {
        const std::string when = std::string(GetParam().name) + " pulled out at call " + std::to_string(k);
        FreshToken();
        {
            const std::unique_ptr<FaultyLibrary> loaded = Load();
            loaded->faults->Arm();
            loaded->faults->PullOutAtCall(k);
            (void)GetParam().run(*loaded->library, m_files);
            loaded->faults->Heal();
            EXPECT_EQ(FirstSight(*loaded->library), 0) << when;
            EXPECT_EQ(LogIn(*loaded->library), 0) << when;
        }
        ExpectWholeOrAbsent(Contents(), when);
    }
}

const WritingCommand kCommands[] = {
    {"ImportPkcs12", &ImportNew, true},
    {"ImportPkcs12Replacing", &ImportReplacing, true},
    {"ImportPkcs12SameName", &ImportSameName, true},
    {"DeleteCertificate", &Delete, true},
    {"DeleteCertificateAlone", &DeleteCertificateAlone, false},
};

INSTANTIATE_TEST_SUITE_P(Commands, KillSweep, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<WritingCommand>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
