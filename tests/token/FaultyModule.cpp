// SPDX-License-Identifier: Apache-2.0
// The fault-injecting function list.
#include "tests/token/FaultyModule.h"

#include <stdexcept>

namespace {

// The forwarding functions are bare function pointers with no context, so they reach the live
// FaultyModule through this pointer. The constructor sets it and the destructor clears it.
FaultyModule* g_current = nullptr;

// Only declared: the partial specialisation below takes the argument types apart from the member
// pointer's own type.
template <Call C, auto Member>
struct Forward;

// One forwarding function per entry of the list, typed after the entry itself.
template <Call C, typename... Args, CK_RV (*CK_FUNCTION_LIST::*Member)(Args...)>
struct Forward<C, Member> {
    // Inject counts the call and may choose its answer. When it returns true, the real module is
    // never called.
    static CK_RV Function(Args... args) {
        CK_RV rv = CKR_OK;
        if (g_current->Inject(C, rv)) return rv;
        return (g_current->Real()->*Member)(args...);
    }
};

// Only a successful answer has its flags rewritten by ReportFlags's choice. An injected or failed
// answer is returned untouched.
CK_RV GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
    const CK_RV rv = Forward<Call::GetTokenInfo, &CK_FUNCTION_LIST::C_GetTokenInfo>::Function(slot, info);
    if (rv == CKR_OK && info != nullptr) g_current->AdjustFlags(info->flags);
    return rv;
}

// The login check runs before Forward. A refused write is therefore neither counted under
// CreateObject nor uses up a fault armed for it.
CK_RV CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count, CK_OBJECT_HANDLE_PTR out) {
    if (g_current->RefusesWriteIn(session)) return CKR_SESSION_READ_ONLY;
    return Forward<Call::CreateObject, &CK_FUNCTION_LIST::C_CreateObject>::Function(session, attributes, count, out);
}

}  // namespace

// Copying the real list means every entry not replaced below goes straight to the module,
// uncounted and never failed.
FaultyModule::FaultyModule(CK_FUNCTION_LIST_PTR real) : m_list(*real), m_real(real) {
    if (g_current != nullptr) throw std::logic_error("one FaultyModule at a time");
    g_current = this;
    m_list.C_GetSlotList = &Forward<Call::GetSlotList, &CK_FUNCTION_LIST::C_GetSlotList>::Function;
    m_list.C_GetTokenInfo = &GetTokenInfo;
    m_list.C_OpenSession = &Forward<Call::OpenSession, &CK_FUNCTION_LIST::C_OpenSession>::Function;
    m_list.C_Login = &Forward<Call::Login, &CK_FUNCTION_LIST::C_Login>::Function;
    m_list.C_SetPIN = &Forward<Call::SetPin, &CK_FUNCTION_LIST::C_SetPIN>::Function;
    m_list.C_InitToken = &Forward<Call::InitToken, &CK_FUNCTION_LIST::C_InitToken>::Function;
    m_list.C_InitPIN = &Forward<Call::InitPin, &CK_FUNCTION_LIST::C_InitPIN>::Function;
    m_list.C_CreateObject = &CreateObject;
    m_list.C_DestroyObject = &Forward<Call::DestroyObject, &CK_FUNCTION_LIST::C_DestroyObject>::Function;
    m_list.C_FindObjectsInit = &Forward<Call::FindObjectsInit, &CK_FUNCTION_LIST::C_FindObjectsInit>::Function;
    m_list.C_GetAttributeValue = &Forward<Call::GetAttributeValue, &CK_FUNCTION_LIST::C_GetAttributeValue>::Function;
}

FaultyModule::~FaultyModule() { g_current = nullptr; }

// Here nth 1 leaves remaining at 0, so the next call fails; nth 3 lets two calls through first.
// Arming a call again replaces its earlier fault.
void FaultyModule::Fail(Call call, CK_RV rv, int nth, bool sticky) {
    std::lock_guard lock(m_mutex);
    m_faults[call] = Fault{rv, nth - 1, sticky, true};
}

void FaultyModule::PullToken() {
    std::lock_guard lock(m_mutex);
    m_pulled = true;
}

void FaultyModule::Heal() {
    std::lock_guard lock(m_mutex);
    m_faults.clear();
    m_pulled = false;
}

int FaultyModule::Count(Call call) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_counts.find(call);
    return found == m_counts.end() ? 0 : found->second;
}

// The count rises before anything is decided, so injected failures are counted too.
bool FaultyModule::Inject(Call call, CK_RV& rv) {
    std::lock_guard lock(m_mutex);
    ++m_counts[call];
    // A pulled token outranks armed faults, which stay unused. GetSlotList returns false here, so
    // it still reaches the real module. GetTokenInfo answers CKR_TOKEN_NOT_PRESENT and every other
    // call CKR_DEVICE_REMOVED.
    if (m_pulled) {
        rv = call == Call::GetSlotList ? CKR_OK
                                       : (call == Call::GetTokenInfo ? CKR_TOKEN_NOT_PRESENT : CKR_DEVICE_REMOVED);
        return call != Call::GetSlotList;
    }
    const auto found = m_faults.find(call);
    if (found == m_faults.end() || !found->second.armed) return false;
    Fault& fault = found->second;
    if (fault.remaining > 0) {
        --fault.remaining;
        return false;
    }
    if (!fault.sticky) fault.armed = false;
    rv = fault.rv;
    return true;
}

void FaultyModule::ReportFlags(CK_FLAGS set, CK_FLAGS cleared) {
    std::lock_guard lock(m_mutex);
    m_flagsSet = set;
    m_flagsCleared = cleared;
}

void FaultyModule::RequireLoginToWrite() {
    std::lock_guard lock(m_mutex);
    m_writeNeedsLogin = true;
}

// Cleared bits win over set ones. For example, flags 0x1 with set 0x4 and cleared 0x1 give 0x4.
void FaultyModule::AdjustFlags(CK_FLAGS& flags) const {
    std::lock_guard lock(m_mutex);
    flags = (flags | m_flagsSet) & ~m_flagsCleared;
}

// The lock is dropped before calling the real module. If the session's state cannot be read, the
// write goes through. Only a read-write user session may write.
bool FaultyModule::RefusesWriteIn(CK_SESSION_HANDLE session) const {
    {
        std::lock_guard lock(m_mutex);
        if (!m_writeNeedsLogin) return false;
    }
    CK_SESSION_INFO info{};
    if (m_real->C_GetSessionInfo(session, &info) != CKR_OK) return false;
    return info.state != CKS_RW_USER_FUNCTIONS;
}
