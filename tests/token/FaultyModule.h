// SPDX-License-Identifier: Apache-2.0
// A PKCS#11 function list for tests that forwards to a real module (SoftHSM2) but
// answers chosen calls with chosen codes: a locked PIN, a token pulled out half way
// through an import, a device error during a listing; it can also make the token report
// PIN counter flags and want a login for writes. Put it between a library and
// its module with Pkcs11Module::Interpose. One at a time per process.
#pragma once

#include <p11-kit/pkcs11.h>

#include <map>
#include <mutex>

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

class FaultyModule {
public:
    explicit FaultyModule(CK_FUNCTION_LIST_PTR real);
    ~FaultyModule();
    FaultyModule(const FaultyModule&) = delete;
    FaultyModule& operator=(const FaultyModule&) = delete;

    CK_FUNCTION_LIST_PTR Functions() { return &m_list; }

    // The nth call of `call` from now on (1 = the next) answers rv without reaching the
    // module; with `sticky` every call after it does too (a token that is gone).
    void Fail(Call call, CK_RV rv, int nth = 1, bool sticky = false);
    // Every listed call fails from now on: the token was pulled out.
    void PullToken();
    // C_GetTokenInfo reports these flags set and those cleared (PIN counters, as real
    // tokens report them and SoftHSM2 never does).
    void ReportFlags(CK_FLAGS set, CK_FLAGS cleared = 0);
    // C_CreateObject in a session whose user is not logged in answers
    // CKR_SESSION_READ_ONLY, as tokens that want a login for any write do.
    void RequireLoginToWrite();
    // Used by C_GetTokenInfo and C_CreateObject.
    void AdjustFlags(CK_FLAGS& flags) const;
    bool RefusesWriteIn(CK_SESSION_HANDLE session) const;
    void Heal();
    // Calls of `call` that reached this list (failed ones included).
    int Count(Call call) const;

    // Used by the forwarding functions.
    bool Inject(Call call, CK_RV& rv);
    CK_FUNCTION_LIST_PTR Real() const { return m_real; }

private:
    struct Fault {
        CK_RV rv = CKR_OK;
        int remaining = 0;  // calls to let through before failing
        bool sticky = false;
        bool armed = false;
    };

    CK_FUNCTION_LIST m_list{};
    CK_FUNCTION_LIST_PTR m_real;
    mutable std::mutex m_mutex;
    std::map<Call, Fault> m_faults;
    std::map<Call, int> m_counts;
    bool m_pulled = false;
    CK_FLAGS m_flagsSet = 0;
    CK_FLAGS m_flagsCleared = 0;
    bool m_writeNeedsLogin = false;
};
