// SPDX-License-Identifier: Apache-2.0
// The token library under faults. Every operation (SweepCases.h) runs once un-faulted,
// which counts its N module calls and records the complete new contents of the token and
// its answer. Then, on a fresh copy of the same token each time, it runs again
//   - for every k in 1..N and each of CKR_DEVICE_REMOVED, CKR_TOKEN_NOT_PRESENT,
//     CKR_DEVICE_ERROR and CKR_SESSION_HANDLE_INVALID, with call k failing (the token
//     hiccups once), and
//   - for every k in 1..N, with the token pulled out at call k (every call from there on
//     finds it gone, the clean-up included) and plugged in again afterwards.
// The contents afterwards are read with the fault gone, through the module itself
// (TokenContents.h).
//
// The rule each faulted run is held to:
//  - Nothing crashes, and the result is non-zero, with one exception. A module call that
//    comes after the operation's effect is complete and that the library may ignore
//    (C_Logout, C_CloseSession, C_CloseAllSessions: the session ends anyway) can fail
//    and the result still be 0, but ONLY if the token's contents and the answer are then
//    exactly the complete new ones. A 0 after any other failed call is success reported
//    for a failure.
//  - A non-zero result says the token failed (TOK_ERR_NO_TOKEN, TOK_ERR_SESSION or
//    TOK_ERR_GENERAL): never a verdict on what the person gave (a refused PIN, which
//    makes the client forget it; no such name; a bad file) and never an enumerator's
//    plain end, which would show a partial listing as the whole one.
//  - After one failed call the token holds the old contents or the complete new ones,
//    never a mix (objects with class, label, id and the value of certificates and data
//    objects; the token's label and the library's own label object; which user PIN it
//    takes). Two operations cannot keep that promise with PKCS#11, and are held to the
//    weaker one their Promise states (SweepCases.h): destroying several objects, one
//    C_DestroyObject each with no transaction around them, and formatting, whose
//    C_InitToken wipes the token before the new PIN and label can be written.
//  - A token pulled out half way cannot be told to undo what it already did, so an
//    import may leave part of what it creates. Then the token holds nothing but objects
//    of the old or the new contents, with the old or the new PIN and its label, what is
//    destroyed still goes in order, and running the operation again once the token is
//    back gives the complete new contents (formatting: see its Promise).
//  - A reading operation that failed answers completely when asked again on the same
//    library once the fault is gone (an enumerator is not left half way through a pass).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <sstream>

#include "tests/faults/FaultyLibrary.h"
#include "tests/faults/SweepCases.h"
#include "tests/faults/SweepPki.h"
#include "tests/faults/TokenContents.h"
#include "tests/support/SoftHsmToken.h"
#include "tests/support/TestPki.h"
#include "token/pkcs11/Pkcs11ReturnNames.h"

namespace {

namespace fs = std::filesystem;
using Objects = std::vector<TokenObject>;

constexpr CK_RV kFaults[] = {CKR_DEVICE_REMOVED, CKR_TOKEN_NOT_PRESENT, CKR_DEVICE_ERROR, CKR_SESSION_HANDLE_INVALID};

bool MayFailHarmlessly(const std::string& function) {
    return function == "C_Logout" || function == "C_CloseSession" || function == "C_CloseAllSessions";
}

// Calls made once the operation's change is complete, for the login the library holds
// afterwards: the change stands, and without that login the client is as after a restart.
bool FollowsTheChange(const std::vector<std::string>& calls, int k) {
    const auto changed = std::find(calls.begin(), calls.end(), "C_SetPIN");
    return changed != calls.end() && k > static_cast<int>(changed - calls.begin()) + 1 &&
           calls[static_cast<std::size_t>(k - 1)] == "C_Login";
}

bool ReportsTokenFailure(int result) {
    return result == TOK_ERR_NO_TOKEN || result == TOK_ERR_SESSION || result == TOK_ERR_GENERAL;
}

// Which objects go first when several are destroyed.
int DestroyRank(CK_OBJECT_CLASS objectClass) {
    switch (objectClass) {
        case CKO_PRIVATE_KEY:
            return 0;
        case CKO_PUBLIC_KEY:
            return 1;
        case CKO_CERTIFICATE:
            return 2;
        default:
            return 3;
    }
}

Objects Minus(const Objects& from, const Objects& take) {
    Objects out;
    std::set_difference(from.begin(), from.end(), take.begin(), take.end(), std::back_inserter(out));
    return out;
}

bool Contains(const Objects& all, const Objects& part) {
    return std::includes(all.begin(), all.end(), part.begin(), part.end());
}

// The token before the operation and after an un-faulted run, and what that run answered.
struct Expected {
    TokenContents before;
    TokenContents after;
    Outcome complete;
    std::vector<std::string> calls;  // the functions of calls 1..N
};

// One faulted run: call k fails with rv, or the token is pulled out at call k.
struct Fault {
    int k = 0;
    CK_RV rv = CKR_OK;
    bool pulledOut = false;
};

class FaultSweep : public ::testing::TestWithParam<SweepCase> {
protected:
    void SetUp() override;

    // The prepared token copied back in place, and the library loaded anew on it.
    std::unique_ptr<FaultyLibrary> FreshToken();
    std::unique_ptr<FaultyLibrary> Load();
    std::string JournalDir() const { return m_token.Dir() + "/journal"; }
    Outcome RunOn(FaultyLibrary& loaded);
    TokenContents Contents() const { return ReadTokenContents(SoftHsmToken::ModulePath(), {kOldPin, kNewPin}); }

    Expected RunUnfaulted();
    void RunFaulted(const Fault& fault, const Expected& expected);
    // For a run that reported its failure and left neither the old nor the new contents.
    void CheckPartial(const Fault& fault, const TokenContents& left, const Expected& expected);
    void CheckWipedFirst(const Fault& fault, const TokenContents& left, const Expected& expected);

    SoftHsmToken m_token;
    testpki::TempDir m_files;
    Workbench m_bench;
    std::string m_prepared;
};

void FaultSweep::SetUp() {
    using namespace testpki;
    const SweepAuthorities authorities = MakeSweepAuthorities();
    const TestCertificate& firstCa = authorities.first;
    const TestCertificate& secondCa = authorities.second;
    const TestCertificate alice = MakePerson(firstCa, "Alice", "0A");
    // Named after Alice's key on import.
    const TestCertificate renewed = MakePerson(firstCa, "Alice Renovada", "0C", alice.key);
    const TestCertificate bob = MakePerson(firstCa, "Bob", "0B");
    const TestCertificate carol = MakePerson(secondCa, "Carol", "0D", SharedKey(KeyType::Rsa2048), KeyType::Rsa2048);

    const std::string alicePkcs12 =
        m_files.Write("alice.p12", MakePkcs12(alice, kPkcs12Password, false, {firstCa.der}));
    m_bench.ecPkcs12 = alicePkcs12;
    m_bench.rsaPkcs12 =
        m_files.Write("carol.p12", MakePkcs12(carol, kPkcs12Password, false, {secondCa.der, firstCa.der}));
    m_bench.renewedCertificate = m_files.Write("renewed.cer", renewed.der);
    const std::string bobPath = m_files.Write("bob.cer", bob.der);

    // The token every run starts from: the library's own label, Alice's identity with its
    // CA certificate, and Bob's certificate alone.
    {
        const std::unique_ptr<FaultyLibrary> loaded = Load();
        Pkcs11Library& library = *loaded->library;
        char label[] = "R\xF3tulo antigo";
        char* pin = const_cast<char*>(kOldPin);
        const int pinLength = static_cast<int>(std::strlen(kOldPin));
        ASSERT_EQ(
            library.TokCommand(TOKCMD_SET_LABEL, label, static_cast<int>(std::strlen(label)), pin, pinLength, 0, 0), 0);
        ASSERT_EQ(library.TokImportPkcs12(alicePkcs12.c_str(), pin, pinLength, kPkcs12Password, "Alice"), 0);
        ASSERT_EQ(library.TokImportCertificate(bobPath.c_str()), 0);
    }
    m_prepared = m_token.Dir() + "/prepared";
    fs::copy(m_token.TokenDir(), m_prepared, fs::copy_options::recursive);
}

std::unique_ptr<FaultyLibrary> FaultSweep::FreshToken() {
    fs::remove_all(m_token.TokenDir());
    fs::copy(m_prepared, m_token.TokenDir(), fs::copy_options::recursive);
    fs::remove_all(JournalDir());
    return Load();
}

std::unique_ptr<FaultyLibrary> FaultSweep::Load() {
    return std::make_unique<FaultyLibrary>(
        kSoPin,
        [this](const std::uint8_t* der, std::size_t size) {
            m_bench.viewed.emplace_back(der, der + size);
            return 0;
        },
        JournalDir());
}

Outcome FaultSweep::RunOn(FaultyLibrary& loaded) {
    m_bench.library = loaded.library.get();
    m_bench.viewed.clear();
    return GetParam().run(m_bench);
}

Expected FaultSweep::RunUnfaulted() {
    Expected expected;
    expected.before = Contents();
    {
        const std::unique_ptr<FaultyLibrary> loaded = FreshToken();
        loaded->faults->Arm();
        expected.complete = RunOn(*loaded);
        for (int k = 1; k <= loaded->faults->Count(); ++k) expected.calls.push_back(loaded->faults->CallName(k));
    }
    expected.after = Contents();
    return expected;
}

void FaultSweep::RunFaulted(const Fault& fault, const Expected& expected) {
    const std::string function = expected.calls[static_cast<std::size_t>(fault.k - 1)];
    SCOPED_TRACE(std::string(GetParam().name) + ": call " + std::to_string(fault.k) + " (" + function + ") " +
                 (fault.pulledOut ? "finding the token pulled out" : "failing with " + Pkcs11ReturnName(fault.rv)));
    Outcome got;
    {
        const std::unique_ptr<FaultyLibrary> loaded = FreshToken();
        loaded->faults->Arm();
        if (fault.pulledOut) {
            loaded->faults->PullOutAtCall(fault.k);
        } else {
            loaded->faults->FailCall(fault.k, fault.rv);
        }
        got = RunOn(*loaded);
        EXPECT_EQ(loaded->faults->CallName(fault.k), function) << "the run took another path before the fault";
        loaded->faults->Heal();
        if (GetParam().reads && got.result != 0) {
            const Outcome again = RunOn(*loaded);
            EXPECT_EQ(again.result, 0) << "asked again once the fault was gone";
            EXPECT_EQ(again.answer, expected.complete.answer) << "asked again once the fault was gone";
        }
    }
    const TokenContents left = Contents();
    if (got.result == 0) {
        EXPECT_TRUE(MayFailHarmlessly(function) || FollowsTheChange(expected.calls, fault.k))
            << "success reported although " << function << " failed";
        EXPECT_EQ(got.answer, expected.complete.answer);
        EXPECT_EQ(left, expected.after) << "success reported for an incomplete change";
        return;
    }
    EXPECT_TRUE(ReportsTokenFailure(got.result)) << "the token's failure reported as " << got.result;
    if (left == expected.before || left == expected.after) return;
    switch (GetParam().promise) {
        case Promise::Atomic:
            if (!fault.pulledOut) {
                ADD_FAILURE() << "neither the old contents nor the new ones: " << Describe(left)
                              << "\nold: " << Describe(expected.before) << "\nnew: " << Describe(expected.after);
                return;
            }
            CheckPartial(fault, left, expected);
            return;
        case Promise::DestroysInOrder:
            CheckPartial(fault, left, expected);
            return;
        case Promise::WipesFirst:
            CheckWipedFirst(fault, left, expected);
            return;
    }
}

void FaultSweep::CheckPartial(const Fault& fault, const TokenContents& left, const Expected& expected) {
    const Objects& before = expected.before.objects;
    const Objects& after = expected.after.objects;
    EXPECT_EQ(left.tokenLabel, expected.before.tokenLabel);
    EXPECT_TRUE(left.pin == expected.before.pin || left.pin == expected.after.pin) << "PIN " << left.pin;
    EXPECT_TRUE(Minus(Minus(left.objects, before), after).empty()) << "an object of neither: " << Describe(left);
    if (!fault.pulledOut) {
        EXPECT_TRUE(Contains(left.objects, Minus(after, before))) << "a created object is missing: " << Describe(left);
    }
    const Objects toDestroy = Minus(before, after);
    const Objects destroyed = Minus(toDestroy, left.objects);
    const Objects remaining = Minus(toDestroy, destroyed);
    for (const TokenObject& gone : destroyed) {
        for (const TokenObject& kept : remaining) {
            EXPECT_GE(DestroyRank(kept.objectClass), DestroyRank(gone.objectClass))
                << "\"" << gone.label << "\" was destroyed before \"" << kept.label << "\": " << Describe(left);
        }
    }
    const std::unique_ptr<FaultyLibrary> loaded = Load();
    EXPECT_EQ(RunOn(*loaded).result, 0) << "running the operation again";
    loaded->library.reset();
    const TokenContents again = Contents();
    EXPECT_EQ(again, expected.after) << "running the operation again left " << Describe(again);
}

void FaultSweep::CheckWipedFirst(const Fault& fault, const TokenContents& left, const Expected& expected) {
    const auto wipe = std::find(expected.calls.begin(), expected.calls.end(), "C_InitToken");
    ASSERT_NE(wipe, expected.calls.end());
    EXPECT_GT(fault.k, static_cast<int>(wipe - expected.calls.begin()) + 1)
        << "changed before C_InitToken was reached: " << Describe(left);
    EXPECT_EQ(left.tokenLabel, expected.before.tokenLabel);
    EXPECT_NE(left.pin, 0) << "the old PIN still works after the wipe";
    EXPECT_TRUE(Contains(expected.after.objects, left.objects)) << "left after the wipe: " << Describe(left);

    const std::unique_ptr<FaultyLibrary> loaded = Load();
    EXPECT_EQ(RunOn(*loaded).result, 0) << "formatting again";
    loaded->library.reset();
    const TokenContents again = Contents();
    EXPECT_EQ(again.pin, 1) << "formatting again";
    EXPECT_TRUE(Contains(expected.after.objects, again.objects)) << "formatting again: " << Describe(again);
}

// The un-faulted run must have something to compare with.
void ExpectComparable(const SweepCase& sweepCase, const Expected& expected) {
    ASSERT_EQ(expected.complete.result, 0);
    ASSERT_FALSE(expected.calls.empty());
    if (!sweepCase.reads) {
        ASSERT_NE(expected.after, expected.before) << "the operation changed nothing to look for";
        return;
    }
    EXPECT_EQ(expected.after, expected.before) << "a reading operation changed the token";
    const bool answers = std::string(sweepCase.name) != "Login";
    EXPECT_EQ(expected.complete.answer.empty(), !answers) << "nothing read to compare";
}

TEST_P(FaultSweep, EveryFailedCallIsReportedAndLeavesTheTokenWhole) {
    const Expected expected = RunUnfaulted();
    ExpectComparable(GetParam(), expected);
    RecordProperty("module_calls", static_cast<int>(expected.calls.size()));
    for (int k = 1; k <= static_cast<int>(expected.calls.size()); ++k) {
        for (const CK_RV rv : kFaults) RunFaulted({k, rv, false}, expected);
    }
}

TEST_P(FaultSweep, TokenPulledOutAtEveryCallIsReportedAndRepairedByRunningAgain) {
    const Expected expected = RunUnfaulted();
    ExpectComparable(GetParam(), expected);
    for (int k = 1; k <= static_cast<int>(expected.calls.size()); ++k) RunFaulted({k, CKR_OK, true}, expected);
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultSweep, ::testing::ValuesIn(SweepCases()),
                         [](const ::testing::TestParamInfo<SweepCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
