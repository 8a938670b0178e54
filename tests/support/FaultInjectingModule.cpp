// SPDX-License-Identifier: Apache-2.0
// The fault-injecting function list: one forwarding function per entry, made by a macro
// from the entry's own type, and five written out (the function list itself, the two slot
// calls that answer differently while the token is out, the token information with the
// flags a test reports, and the creation a token may refuse without a login).
#include "tests/support/FaultInjectingModule.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace {

using Scope = FaultInjectingModule::Scope;

// The list's entries are plain function pointers with no context, so they all reach the wrapper
// through this pointer; the constructor sets it and refuses a second instance, the destructor
// clears it.
FaultInjectingModule* g_current = nullptr;

// Hands out the wrapper's own list, so a caller that asks again stays behind the wrapper; this
// entry is neither counted nor failed.
CK_RV GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    if (list == nullptr) return CKR_ARGUMENTS_BAD;
    *list = g_current->Functions();
    return CKR_OK;
}

CK_RV GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR slots, CK_ULONG_PTR count) {
    CK_RV rv = CKR_OK;
    // Module scope: a token that is out does not fail this call in Intercept, leaving the answer
    // to the code below.
    if (g_current->Intercept("C_GetSlotList", Scope::Module, rv)) return rv;
    // Only a query for slots with a token, made while the token is out, is answered here, with
    // zero slots and no write to `slots`; everything else goes to the real module.
    if (tokenPresent == CK_FALSE || !g_current->TokenOut())
        return g_current->Real()->C_GetSlotList(tokenPresent, slots, count);
    if (count == nullptr) return CKR_ARGUMENTS_BAD;
    *count = 0;
    return CKR_OK;
}

CK_RV GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) {
    CK_RV rv = CKR_OK;
    if (g_current->Intercept("C_GetSlotInfo", Scope::Module, rv)) return rv;
    rv = g_current->Real()->C_GetSlotInfo(slot, info);
    // Only the presence flag is cleared; the rest of the real slot information passes through.
    if (rv == CKR_OK && info != nullptr && g_current->TokenOut()) info->flags &= ~CK_FLAGS{CKF_TOKEN_PRESENT};
    return rv;
}

CK_RV GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
    CK_RV rv = CKR_OK;
    if (g_current->Intercept("C_GetTokenInfo", Scope::Slot, rv)) return rv;
    rv = g_current->Real()->C_GetTokenInfo(slot, info);
    // Only a successful answer is adjusted; while the token is out, Slot scope makes Intercept
    // return CKR_TOKEN_NOT_PRESENT before the real module is asked.
    if (rv == CKR_OK && info != nullptr) g_current->AdjustTokenInfo(*info);
    return rv;
}

// A creation the token refuses for want of a login never reaches the list's counts.
CK_RV CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count, CK_OBJECT_HANDLE_PTR out) {
    // RefusesWriteIn asks the real module's C_GetSessionInfo directly, so that query is not
    // counted either.
    if (g_current->RefusesWriteIn(session)) return CKR_SESSION_READ_ONLY;
    CK_RV rv = CKR_OK;
    if (g_current->Intercept("C_CreateObject", Scope::Session, rv)) return rv;
    return g_current->Real()->C_CreateObject(session, attributes, count, out);
}

struct NamedCall {
    const char* function;
    Call call;
};

// Only the functions named here get per-function counts and Fail faults; others still enter the
// numbered sweep through Intercept.
constexpr NamedCall kNamedCalls[] = {
    {"C_GetSlotList", Call::GetSlotList},
    {"C_GetTokenInfo", Call::GetTokenInfo},
    {"C_OpenSession", Call::OpenSession},
    {"C_Login", Call::Login},
    {"C_SetPIN", Call::SetPin},
    {"C_InitToken", Call::InitToken},
    {"C_InitPIN", Call::InitPin},
    {"C_CreateObject", Call::CreateObject},
    {"C_DestroyObject", Call::DestroyObject},
    {"C_FindObjectsInit", Call::FindObjectsInit},
    {"C_GetAttributeValue", Call::GetAttributeValue},
};

// A linear strcmp search; a name not in the table gives nullopt.
std::optional<Call> CallOf(const char* function) {
    for (const NamedCall& named : kNamedCalls) {
        if (std::strcmp(named.function, function) == 0) return named.call;
    }
    return std::nullopt;
}

}  // namespace

// Every other entry: counted, failed or answered for a missing token here, else the
// module's own function with the same arguments.
#define FORWARD(name, scope)                                                       \
    list.name = [](auto... args) -> CK_RV {                                        \
        CK_RV rv = CKR_OK;                                                         \
        if (g_current->Intercept(#name, Scope::scope, rv)) return rv;              \
        if (g_current->Real()->name == nullptr) return CKR_FUNCTION_NOT_SUPPORTED; \
        return g_current->Real()->name(args...);                                   \
    }

namespace {

// In FORWARD the captureless generic lambda converts to the entry's pointer type, which fixes
// `args` to that entry's parameters; a null real entry answers CKR_FUNCTION_NOT_SUPPORTED after
// interception.
void ForwardModuleAndSlotCalls(CK_FUNCTION_LIST& list) {
    list.C_GetFunctionList = &GetFunctionList;
    list.C_GetSlotList = &GetSlotList;
    list.C_GetSlotInfo = &GetSlotInfo;
    list.C_GetTokenInfo = &GetTokenInfo;
    // Module scope: these keep reaching the real module while the token is out.
    FORWARD(C_Initialize, Module);
    FORWARD(C_Finalize, Module);
    FORWARD(C_GetInfo, Module);
    FORWARD(C_WaitForSlotEvent, Module);
    // Slot scope: while the token is out these return CKR_TOKEN_NOT_PRESENT.
    FORWARD(C_GetMechanismList, Slot);
    FORWARD(C_GetMechanismInfo, Slot);
    FORWARD(C_InitToken, Slot);
    FORWARD(C_OpenSession, Slot);
    FORWARD(C_CloseAllSessions, Slot);
}

void ForwardSessionCalls(CK_FUNCTION_LIST& list) {
    list.C_CreateObject = &CreateObject;
    // Session scope: while the token is out these return CKR_DEVICE_REMOVED.
    FORWARD(C_InitPIN, Session);
    FORWARD(C_SetPIN, Session);
    FORWARD(C_CloseSession, Session);
    FORWARD(C_GetSessionInfo, Session);
    FORWARD(C_GetOperationState, Session);
    FORWARD(C_SetOperationState, Session);
    FORWARD(C_Login, Session);
    FORWARD(C_Logout, Session);
    FORWARD(C_CopyObject, Session);
    FORWARD(C_DestroyObject, Session);
    FORWARD(C_GetObjectSize, Session);
    FORWARD(C_GetAttributeValue, Session);
    FORWARD(C_SetAttributeValue, Session);
    FORWARD(C_FindObjectsInit, Session);
    FORWARD(C_FindObjects, Session);
    FORWARD(C_FindObjectsFinal, Session);
}

// The cryptographic calls: a session's too.
void ForwardCryptoCalls(CK_FUNCTION_LIST& list) {
    FORWARD(C_EncryptInit, Session);
    FORWARD(C_Encrypt, Session);
    FORWARD(C_EncryptUpdate, Session);
    FORWARD(C_EncryptFinal, Session);
    FORWARD(C_DecryptInit, Session);
    FORWARD(C_Decrypt, Session);
    FORWARD(C_DecryptUpdate, Session);
    FORWARD(C_DecryptFinal, Session);
    FORWARD(C_DigestInit, Session);
    FORWARD(C_Digest, Session);
    FORWARD(C_DigestUpdate, Session);
    FORWARD(C_DigestKey, Session);
    FORWARD(C_DigestFinal, Session);
    FORWARD(C_SignInit, Session);
    FORWARD(C_Sign, Session);
    FORWARD(C_SignUpdate, Session);
    FORWARD(C_SignFinal, Session);
    FORWARD(C_SignRecoverInit, Session);
    FORWARD(C_SignRecover, Session);
    FORWARD(C_VerifyInit, Session);
    FORWARD(C_Verify, Session);
    FORWARD(C_VerifyUpdate, Session);
    FORWARD(C_VerifyFinal, Session);
    FORWARD(C_VerifyRecoverInit, Session);
    FORWARD(C_VerifyRecover, Session);
    FORWARD(C_DigestEncryptUpdate, Session);
    FORWARD(C_DecryptDigestUpdate, Session);
    FORWARD(C_SignEncryptUpdate, Session);
    FORWARD(C_DecryptVerifyUpdate, Session);
    FORWARD(C_GenerateKey, Session);
    FORWARD(C_GenerateKeyPair, Session);
    FORWARD(C_WrapKey, Session);
    FORWARD(C_UnwrapKey, Session);
    FORWARD(C_DeriveKey, Session);
    FORWARD(C_SeedRandom, Session);
    FORWARD(C_GenerateRandom, Session);
    FORWARD(C_GetFunctionStatus, Session);
    FORWARD(C_CancelFunction, Session);
}

}  // namespace

#undef FORWARD

FaultInjectingModule::FaultInjectingModule(CK_FUNCTION_LIST_PTR real) : m_real(real) {
    // Checked before g_current is set, so a throw leaves the existing instance registered.
    if (g_current != nullptr) throw std::logic_error("one FaultInjectingModule at a time");
    g_current = this;
    // Only the version is copied from the real list; the function entries come from the three
    // forwarding helpers.
    m_list.version = real->version;
    ForwardModuleAndSlotCalls(m_list);
    ForwardSessionCalls(m_list);
    ForwardCryptoCalls(m_list);
}

FaultInjectingModule::~FaultInjectingModule() { g_current = nullptr; }

// Restarts numbering at call 1 and disarms any numbered fail, pull or kill, so FailCall,
// PullOutAtCall and KillAtCall must follow Arm; 0 never matches because the first counted call is
// 1.
void FaultInjectingModule::Arm() {
    std::lock_guard lock(m_mutex);
    m_counting = true;
    m_calls.clear();
    m_failAt = 0;
    m_pullAt = 0;
    m_killAt = 0;
}

// k is 1-based among the calls counted since Arm, and only that single call fails, returning rv
// without reaching the real module.
void FaultInjectingModule::FailCall(int k, CK_RV rv) {
    std::lock_guard lock(m_mutex);
    m_failAt = k;
    m_failWith = rv;
}

int FaultInjectingModule::Count() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_calls.size());
}

std::string FaultInjectingModule::CallName(int k) const {
    std::lock_guard lock(m_mutex);
    // Out of range, including 0, gives an empty name.
    if (k < 1 || k > static_cast<int>(m_calls.size())) return {};
    return m_calls[static_cast<std::size_t>(k - 1)];
}

void FaultInjectingModule::PullOut() {
    {
        std::lock_guard lock(m_mutex);
        m_out = true;
    }
    // Done after the lock is released; sessions are closed on the real module directly, so those
    // calls are neither counted nor intercepted.
    CloseAllSessions();
}

void FaultInjectingModule::PullOutAtCall(int k) {
    std::lock_guard lock(m_mutex);
    m_pullAt = k;
}

void FaultInjectingModule::KillAtCall(int k) {
    std::lock_guard lock(m_mutex);
    m_killAt = k;
}

// A token that leaves takes its sessions with it: handles from before stay invalid after
// it is plugged in again.
void FaultInjectingModule::CloseAllSessions() {
    CK_ULONG count = 0;
    // Count first, then fill, over all slots (CK_FALSE); any failure or zero slots ends quietly
    // with nothing closed.
    if (m_real->C_GetSlotList(CK_FALSE, nullptr, &count) != CKR_OK) return;
    std::vector<CK_SLOT_ID> slots(count);
    if (count == 0 || m_real->C_GetSlotList(CK_FALSE, slots.data(), &count) != CKR_OK) return;
    for (CK_ULONG i = 0; i < count && i < slots.size(); ++i) (void)m_real->C_CloseAllSessions(slots[i]);
}

void FaultInjectingModule::PlugIn() {
    std::lock_guard lock(m_mutex);
    // Only clears the flag: sessions closed by the pull stay closed.
    m_out = false;
}

// Clears faults and token state but keeps m_calls, the per-function counts, and what ReportFlags,
// ReportSerialNumber, ReportPinLengths and RequireLoginToWrite set.
void FaultInjectingModule::Heal() {
    std::lock_guard lock(m_mutex);
    m_counting = false;
    m_failAt = 0;
    m_pullAt = 0;
    m_killAt = 0;
    m_out = false;
    m_faults.clear();
    m_pulled = false;
}

void FaultInjectingModule::Fail(Call call, CK_RV rv, int nth, bool sticky) {
    std::lock_guard lock(m_mutex);
    // nth is 1-based: nth 3 stores remaining 2, so two calls pass and the third fails; sticky
    // fails every later call too, else one failure disarms it; a new Fail replaces the call's
    // earlier one.
    m_faults[call] = Fault{rv, nth - 1, sticky, true};
}

int FaultInjectingModule::Count(Call call) const {
    std::lock_guard lock(m_mutex);
    // Counts grow from construction on, whether or not Arm was called, and neither Arm nor Heal
    // resets them.
    const auto found = m_counts.find(call);
    return found == m_counts.end() ? 0 : found->second;
}

void FaultInjectingModule::PullToken() {
    std::lock_guard lock(m_mutex);
    // Unlike PullOut this closes no sessions and leaves the slot list and slot flags alone; only
    // the table's functions feel it.
    m_pulled = true;
}

void FaultInjectingModule::ReportFlags(CK_FLAGS set, CK_FLAGS cleared) {
    std::lock_guard lock(m_mutex);
    m_flagsSet = set;
    m_flagsCleared = cleared;
}

void FaultInjectingModule::RequireLoginToWrite() {
    std::lock_guard lock(m_mutex);
    m_writeNeedsLogin = true;
}

void FaultInjectingModule::ReportSerialNumber(const std::string& serial) {
    std::lock_guard lock(m_mutex);
    m_serialNumber = serial;
}

void FaultInjectingModule::ReportPinLengths(CK_ULONG minimum, CK_ULONG maximum) {
    std::lock_guard lock(m_mutex);
    m_pinLengths = true;
    m_minPinLength = minimum;
    m_maxPinLength = maximum;
}

void FaultInjectingModule::AdjustTokenInfo(CK_TOKEN_INFO& info) const {
    std::lock_guard lock(m_mutex);
    // Set is applied before cleared, so a flag in both ends up cleared.
    info.flags = (info.flags | m_flagsSet) & ~m_flagsCleared;
    if (m_pinLengths) {
        info.ulMinPinLen = m_minPinLength;
        info.ulMaxPinLen = m_maxPinLength;
    }
    // An empty serial keeps the module's own; otherwise the field is space-filled and overwritten,
    // so "42" becomes "42" followed by spaces and a longer serial is cut to the field.
    if (m_serialNumber.empty()) return;
    std::memset(info.serialNumber, ' ', sizeof info.serialNumber);
    std::memcpy(info.serialNumber, m_serialNumber.data(), std::min(m_serialNumber.size(), sizeof info.serialNumber));
}

bool FaultInjectingModule::RefusesWriteIn(CK_SESSION_HANDLE session) const {
    {
        std::lock_guard lock(m_mutex);
        // The lock is dropped before calling into the real module.
        if (!m_writeNeedsLogin) return false;
    }
    CK_SESSION_INFO info{};
    // If the session cannot be queried the write is not refused, and the real call reports the
    // problem.
    if (m_real->C_GetSessionInfo(session, &info) != CKR_OK) return false;
    // Any state other than a read-write user session refuses, a read-only user session included.
    return info.state != CKS_RW_USER_FUNCTIONS;
}

namespace {

// Ends the process at once, as a kill would: nothing is flushed and no destructor runs.
// Windows has no SIGKILL; the sweeps that kill run on Linux only (they fork).
[[noreturn]] void EndAsIfKilled() {
#ifdef SIGKILL
    (void)std::raise(SIGKILL);
#endif
    // Reached when raise returns or SIGKILL is undefined; _Exit likewise skips flushing and
    // destructors.
    std::_Exit(137);
}

}  // namespace

bool FaultInjectingModule::Intercept(const char* function, Scope scope, CK_RV& rv) {
    std::lock_guard lock(m_mutex);
    // The whole check runs under m_mutex, including any CloseAllSessions a numbered pull triggers.
    const std::optional<Call> call = CallOf(function);
    // Counted before any fault applies, so failed calls count too.
    if (call) ++m_counts[*call];
    // Order: numbered sweep, then per-function faults and PullToken, then a token that is out; the
    // first that answers wins.
    if (InterceptCounted(function, rv)) return true;
    if (call && InterceptByFunction(*call, rv)) return true;
    if (!m_out || scope == Scope::Module) return false;
    rv = scope == Scope::Slot ? CKR_TOKEN_NOT_PRESENT : CKR_DEVICE_REMOVED;
    return true;
}

bool FaultInjectingModule::InterceptCounted(const char* function, CK_RV& rv) {
    if (!m_counting) return false;
    m_calls.push_back(function);
    const int k = static_cast<int>(m_calls.size());
    // Kill is checked first, so a k set for both kill and fail ends the process.
    if (k == m_killAt) EndAsIfKilled();
    if (k == m_failAt) {
        rv = m_failWith;
        return true;
    }
    // The pull does not answer call k itself; returning false lets Intercept fail it through the
    // now-set m_out, unless its scope is Module.
    if (k == m_pullAt) {
        m_out = true;
        CloseAllSessions();
    }
    return false;
}

bool FaultInjectingModule::InterceptByFunction(Call call, CK_RV& rv) {
    if (m_pulled) {
        // The slot still lists the token; what the library asks of it fails.
        if (call == Call::GetSlotList) return false;
        // C_GetTokenInfo reports the token absent; every other table function reports the device
        // removed.
        rv = call == Call::GetTokenInfo ? CKR_TOKEN_NOT_PRESENT : CKR_DEVICE_REMOVED;
        return true;
    }
    const auto found = m_faults.find(call);
    if (found == m_faults.end() || !found->second.armed) return false;
    Fault& fault = found->second;
    // remaining counts the calls still let through before the fault fires.
    if (fault.remaining > 0) {
        --fault.remaining;
        return false;
    }
    if (!fault.sticky) fault.armed = false;
    rv = fault.rv;
    return true;
}

// Used by the free functions outside Intercept, so it takes the lock itself.
bool FaultInjectingModule::TokenOut() const {
    std::lock_guard lock(m_mutex);
    return m_out;
}
