// SPDX-License-Identifier: Apache-2.0
// The fault-injecting list itself, against SoftHSM2: every one of its 68 entries is its
// own and reaches the module, call k fails alone, and a token pulled out looks to a
// PKCS#11 caller as a removed token does.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/FaultInjectingModule.h"
#include "tests/support/SoftHsmToken.h"
#include "token/pkcs11/Pkcs11Module.h"

namespace {

using Entry = void (*)();

// The function pointers of a list, in order (they follow the version field).
std::vector<Entry> Entries(CK_FUNCTION_LIST_PTR list) {
    // The list starts with a CK_VERSION field, so copying begins at C_Initialize. The entry count
    // is the remaining size divided by the size of one pointer.
    constexpr std::size_t first = offsetof(CK_FUNCTION_LIST, C_Initialize);
    std::vector<Entry> entries((sizeof(CK_FUNCTION_LIST) - first) / sizeof(Entry));
    // The raw pointer bytes are copied so that entries can be compared one by one without naming
    // every member.
    std::memcpy(entries.data(), reinterpret_cast<const char*>(list) + first, entries.size() * sizeof(Entry));
    return entries;
}

// Each test calls the SoftHSM2 module only through m_f, the wrapper's list. m_faults->Real() still
// exposes the module's own list.
class FaultList : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        m_module = Pkcs11Module::Load(SoftHsmToken::ModulePath(), error);
        ASSERT_TRUE(m_module.Loaded()) << error;
        m_faults = std::make_unique<FaultInjectingModule>(m_module.ModuleFunctions());
        m_f = m_faults->Functions();
        // The first call with a null buffer gets the count, and the second fills the vector. Only
        // slots with a token are asked for.
        CK_ULONG count = 0;
        ASSERT_EQ(m_f->C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
        std::vector<CK_SLOT_ID> slots(count);
        ASSERT_EQ(m_f->C_GetSlotList(CK_TRUE, slots.data(), &count), CKR_OK);
        ASSERT_GE(count, 1u);
        m_slot = slots[0];  // the initialised token, before SoftHSM2's free slot
    }

    CK_SESSION_HANDLE OpenSession() {
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        // EXPECT rather than ASSERT lets the test go on, and a failed open returns
        // CK_INVALID_HANDLE.
        EXPECT_EQ(m_f->C_OpenSession(m_slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
        return session;
    }

    SoftHsmToken m_token;
    Pkcs11Module m_module;
    std::unique_ptr<FaultInjectingModule> m_faults;
    CK_FUNCTION_LIST_PTR m_f = nullptr;
    CK_SLOT_ID m_slot = 0;
};

TEST_F(FaultList, EveryEntryIsInterposedAndCountedAndCallKAloneFails) {
    const std::vector<Entry> ours = Entries(m_f);
    const std::vector<Entry> real = Entries(m_faults->Real());
    ASSERT_EQ(ours.size(), 68u);
    for (std::size_t i = 0; i < ours.size(); ++i) {
        EXPECT_NE(ours[i], nullptr) << "entry " << i;
        EXPECT_NE(ours[i], real[i]) << "entry " << i << " goes to the module without passing here";
    }
    CK_FUNCTION_LIST_PTR listed = nullptr;
    // The wrapper's C_GetFunctionList hands back the wrapper list itself, so a caller that fetches
    // the list through it still passes every call through the wrapper.
    ASSERT_EQ(m_f->C_GetFunctionList(&listed), CKR_OK);
    EXPECT_EQ(listed, m_f);

    // Counting starts at Arm. Call 1 (C_GetInfo) passes, call 2 (C_GetTokenInfo) fails, and call 3
    // passes again. The count of 3 shows that all three calls were counted.
    m_faults->Arm();
    m_faults->FailCall(2, CKR_DEVICE_ERROR);
    CK_INFO info{};
    CK_TOKEN_INFO token{};
    EXPECT_EQ(m_f->C_GetInfo(&info), CKR_OK);
    // manufacturerID is padded with blanks rather than ended by a NUL, so only its first seven
    // bytes are compared.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.manufacturerID), 7), "SoftHSM");
    EXPECT_EQ(m_f->C_GetTokenInfo(m_slot, &token), CKR_DEVICE_ERROR);
    EXPECT_EQ(m_f->C_GetTokenInfo(m_slot, &token), CKR_OK);
    EXPECT_EQ(m_faults->Count(), 3);
    EXPECT_EQ(m_faults->CallName(2), "C_GetTokenInfo");
}

TEST_F(FaultList, PulledOutTokenIsGoneWithItsSessionsUntilPluggedIn) {
    const CK_SESSION_HANDLE before = OpenSession();
    m_faults->PullOut();

    // The count starts at 99 so that a value left untouched would show. Present-only listing drops
    // the slot, while the full listing keeps it.
    CK_ULONG count = 99;
    EXPECT_EQ(m_f->C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(m_f->C_GetSlotList(CK_FALSE, nullptr, &count), CKR_OK);
    EXPECT_GE(count, 1u);
    CK_SLOT_INFO slot{};
    ASSERT_EQ(m_f->C_GetSlotInfo(m_slot, &slot), CKR_OK);
    EXPECT_EQ(slot.flags & CKF_TOKEN_PRESENT, 0u);
    CK_TOKEN_INFO token{};
    EXPECT_EQ(m_f->C_GetTokenInfo(m_slot, &token), CKR_TOKEN_NOT_PRESENT);
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    EXPECT_EQ(m_f->C_OpenSession(m_slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_TOKEN_NOT_PRESENT);
    CK_SESSION_INFO state{};
    // While the token is out, an old session answers CKR_DEVICE_REMOVED. After plug-in, that same
    // handle is invalid, and only a new session works.
    EXPECT_EQ(m_f->C_GetSessionInfo(before, &state), CKR_DEVICE_REMOVED);

    m_faults->PlugIn();
    EXPECT_EQ(m_f->C_GetTokenInfo(m_slot, &token), CKR_OK);
    ASSERT_EQ(m_f->C_GetSlotInfo(m_slot, &slot), CKR_OK);
    EXPECT_NE(slot.flags & CKF_TOKEN_PRESENT, 0u);
    EXPECT_EQ(m_f->C_GetSessionInfo(before, &state), CKR_SESSION_HANDLE_INVALID) << "a session outlived the token";
    const CK_SESSION_HANDLE after = OpenSession();
    EXPECT_EQ(m_f->C_GetSessionInfo(after, &state), CKR_OK);
    EXPECT_EQ(m_f->C_CloseSession(after), CKR_OK);
}

TEST_F(FaultList, PulledOutAtCallKFromThatCallOn) {
    m_faults->Arm();
    // From call 2 on, every call finds the token gone until Heal, not just call 2.
    m_faults->PullOutAtCall(2);
    CK_TOKEN_INFO token{};
    EXPECT_EQ(m_f->C_GetTokenInfo(m_slot, &token), CKR_OK);
    EXPECT_EQ(m_f->C_GetTokenInfo(m_slot, &token), CKR_TOKEN_NOT_PRESENT);
    EXPECT_EQ(m_f->C_GetTokenInfo(m_slot, &token), CKR_TOKEN_NOT_PRESENT);
    m_faults->Heal();
    EXPECT_EQ(m_f->C_GetTokenInfo(m_slot, &token), CKR_OK);
}

}  // namespace
