// SPDX-License-Identifier: Apache-2.0
// A PKCS#11 function list for tests that stands between the token library and a real
// module (SoftHSM2). Every one of the 68 functions of PKCS#11 2.40 passes through to the
// module, except that a test can
//   - fail the k-th call counted since Arm() with a chosen CK_RV (the module is not
//     called: nothing it would have done happens), or the nth call of one function from
//     now on (Fail), once or for good;
//   - pull the token out: every slot stays listed but holds no token (C_GetSlotList with
//     tokenPresent TRUE lists nothing, C_GetSlotInfo clears CKF_TOKEN_PRESENT,
//     C_GetTokenInfo, C_OpenSession and the other slot calls answer
//     CKR_TOKEN_NOT_PRESENT, every session call CKR_DEVICE_REMOVED, and the sessions
//     open at that moment are gone for good), until PlugIn(); or, with PullToken, leave
//     the token listed while the calls the library works with fail as a token gone half
//     way answers them;
//   - kill the whole process with SIGKILL just before the k-th call reaches the module
//     (for a child process: what a person's kill or a power cut does half way);
//   - make the token report PIN counter flags or another serial number (another token
//     in the same slot), and want a login for any write.
// Install it with Pkcs11Module::Interpose. One instance per process at a time: the
// C callbacks find it through a static pointer.
#pragma once

#include <p11-kit/pkcs11.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

// The functions a test can fail one by one (Fail) and count (Count(Call)).
enum class Call {
    GetSlotList,
    GetTokenInfo,
    OpenSession,
    Login,
    SetPin,
    InitToken,
    InitPin,
    CreateObject,
    DestroyObject,
    FindObjectsInit,
    GetAttributeValue,
};

class FaultInjectingModule {
public:
    // Who answers for a function while the token is out.
    enum class Scope {
        Module,   // the library itself (C_Initialize, C_GetInfo, ...): passes through
        Slot,     // a slot's token (C_GetTokenInfo, C_OpenSession, ...): CKR_TOKEN_NOT_PRESENT
        Session,  // a session on it (C_Login, C_FindObjects, ...): CKR_DEVICE_REMOVED
    };

    explicit FaultInjectingModule(CK_FUNCTION_LIST_PTR real);
    ~FaultInjectingModule();
    FaultInjectingModule(const FaultInjectingModule&) = delete;
    FaultInjectingModule& operator=(const FaultInjectingModule&) = delete;

    // The list to interpose.
    [[nodiscard]] CK_FUNCTION_LIST_PTR Functions() { return &m_list; }
    [[nodiscard]] CK_FUNCTION_LIST_PTR Real() const { return m_real; }

    // ---- faults by position: every call counted since Arm() ----
    // Counting starts afresh: the next call is call 1. No fault is armed.
    void Arm();
    // Call k (1-based, counted since Arm()) answers rv instead of reaching the module.
    void FailCall(int k, CK_RV rv);
    // Calls seen since Arm(), failed ones included.
    [[nodiscard]] int Count() const;
    // The function of call k ("C_Login"), empty when there was none.
    [[nodiscard]] std::string CallName(int k) const;

    // ---- faults by function ----
    // The nth call of `call` from now on (1 = the next) answers rv without reaching the
    // module; with `sticky` every call after it does too (a token that is gone).
    void Fail(Call call, CK_RV rv, int nth = 1, bool sticky = false);
    // Calls of `call` that reached this list since it was made (failed ones included).
    [[nodiscard]] int Count(Call call) const;

    // ---- the token ----
    // The token is pulled out now / plugged back in.
    void PullOut();
    void PlugIn();
    // The token is pulled out just before call k (counted since Arm()) reaches it: that
    // call and every later one find it gone, until PlugIn().
    void PullOutAtCall(int k);
    // The token goes half way through: the slot still lists it, C_GetTokenInfo answers
    // CKR_TOKEN_NOT_PRESENT and the other calls of Call CKR_DEVICE_REMOVED, until Heal().
    void PullToken();
    // The process is killed (SIGKILL) just before call k (counted since Arm()) reaches the module.
    void KillAtCall(int k);
    // C_GetTokenInfo reports these flags set and those cleared (PIN counters, as real
    // tokens report them and SoftHSM2 never does).
    void ReportFlags(CK_FLAGS set, CK_FLAGS cleared = 0);
    // C_GetTokenInfo reports these PIN length bounds (a token that takes any length
    // reports 0 and CK_EFFECTIVELY_INFINITE).
    void ReportPinLengths(CK_ULONG minimum, CK_ULONG maximum);
    // C_GetTokenInfo reports this serial number (blank-padded to 16 characters).
    void ReportSerialNumber(const std::string& serial);
    // C_CreateObject in a session whose user is not logged in answers
    // CKR_SESSION_READ_ONLY, as tokens that want a login for any write do.
    void RequireLoginToWrite();
    // Back to a plain pass-through: no fault, no counting since Arm(), the token plugged in.
    // The counts by function go on; reported flags, PIN lengths, serial number and the login for
    // writes stay.
    void Heal();

    // Used by the forwarding functions: counts the call and tells whether it is answered
    // here (with rv) instead of by the module.
    [[nodiscard]] bool Intercept(const char* function, Scope scope, CK_RV& rv);
    [[nodiscard]] bool TokenOut() const;
    void AdjustTokenInfo(CK_TOKEN_INFO& info) const;
    [[nodiscard]] bool RefusesWriteIn(CK_SESSION_HANDLE session) const;

private:
    struct Fault {
        CK_RV rv = CKR_OK;
        int remaining = 0;  // calls to let through before failing
        bool sticky = false;
        bool armed = false;
    };

    // Sessions go with the token (m_mutex need not be held).
    void CloseAllSessions();
    // The faults by position; true when the call is answered with rv. m_mutex is held.
    bool InterceptCounted(const char* function, CK_RV& rv);
    // The faults by function; true when the call is answered with rv. m_mutex is held.
    bool InterceptByFunction(Call call, CK_RV& rv);

    CK_FUNCTION_LIST m_list{};
    CK_FUNCTION_LIST_PTR m_real;
    mutable std::mutex m_mutex;
    bool m_counting = false;
    std::vector<const char*> m_calls;  // the functions called since Arm()
    int m_failAt = 0;                  // 0: no fault armed
    CK_RV m_failWith = CKR_OK;
    int m_pullAt = 0;  // 0: not planned
    int m_killAt = 0;  // 0: not planned
    bool m_out = false;
    std::map<Call, Fault> m_faults;
    std::map<Call, int> m_counts;
    bool m_pulled = false;  // PullToken
    CK_FLAGS m_flagsSet = 0;
    CK_FLAGS m_flagsCleared = 0;
    std::string m_serialNumber;  // empty: the module's own
    bool m_pinLengths = false;   // report the two below instead of the module's own
    CK_ULONG m_minPinLength = 0;
    CK_ULONG m_maxPinLength = 0;
    bool m_writeNeedsLogin = false;
};
