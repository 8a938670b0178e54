// SPDX-License-Identifier: Apache-2.0
// A PKCS#11 function list for tests that stands between the token library and a real
// module (SoftHSM2). Every one of the 68 functions of PKCS#11 2.40 passes through to the
// module, except that a test can
//   - fail the k-th call counted since Arm() with a chosen CK_RV (the module is not
//     called: nothing it would have done happens), and
//   - pull the token out: every slot stays listed but holds no token (C_GetSlotList with
//     tokenPresent TRUE lists nothing, C_GetSlotInfo clears CKF_TOKEN_PRESENT,
//     C_GetTokenInfo, C_OpenSession and the other slot calls answer
//     CKR_TOKEN_NOT_PRESENT, every session call CKR_DEVICE_REMOVED, and the sessions
//     open at that moment are gone for good), until PlugIn(), and
//   - kill the whole process with SIGKILL just before the k-th call reaches the module
//     (for a child process: what a person's kill or a power cut does half way).
// Install it with Pkcs11Module::Interpose. One instance per process at a time: the
// C callbacks find it through a static pointer.
#pragma once

#include <p11-kit/pkcs11.h>

#include <mutex>
#include <string>
#include <vector>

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

    // Counting starts afresh: the next call is call 1. No fault is armed.
    void Arm();
    // Call k (1-based, counted since Arm()) answers rv instead of reaching the module.
    void FailCall(int k, CK_RV rv);
    // Calls seen since Arm(), failed ones included.
    [[nodiscard]] int Count() const;
    // The function of call k ("C_Login"), empty when there was none.
    [[nodiscard]] std::string CallName(int k) const;

    // The token is pulled out now / plugged back in.
    void PullOut();
    void PlugIn();
    // The token is pulled out just before call k (counted since Arm()) reaches it: that
    // call and every later one find it gone, until PlugIn().
    void PullOutAtCall(int k);
    // The process is killed (SIGKILL) just before call k (counted since Arm()) reaches the module.
    void KillAtCall(int k);
    // Back to a plain pass-through: no fault, no counting, the token plugged in.
    void Heal();

    // Used by the forwarding functions: counts the call and tells whether it is answered
    // here (with rv) instead of by the module.
    [[nodiscard]] bool Intercept(const char* function, Scope scope, CK_RV& rv);
    [[nodiscard]] bool TokenOut() const;

private:
    // Sessions go with the token (m_mutex need not be held).
    void CloseAllSessions();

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
};
