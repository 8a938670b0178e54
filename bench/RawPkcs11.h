// SPDX-License-Identifier: Apache-2.0
// Bare PKCS#11 work on a module's function list: the lower bounds the benchmarks measure
// the client against (the fewest calls that do the same job, no wrapper, no copy), and
// the set-up steps of the benchmarks themselves (making tokens, counting and removing
// objects between runs).
#pragma once

#include <p11-kit/pkcs11.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "x509/SecureBytes.h"

// Set-up only: throws std::runtime_error naming the call and the code unless rv is CKR_OK.
void RequireOk(CK_RV rv, const char* call);

// A session that closes itself (set-up and lower bounds alike).
class RawSession {
public:
    // Opens a session; throws when the module refuses.
    RawSession(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot, bool readWrite);
    ~RawSession();
    RawSession(const RawSession&) = delete;
    RawSession& operator=(const RawSession&) = delete;

    [[nodiscard]] CK_SESSION_HANDLE Handle() const { return m_handle; }
    // C_Login; throws when refused. The session logs out again when it closes.
    void Login(CK_USER_TYPE user, const SecretText& pin);

private:
    CK_FUNCTION_LIST_PTR m_functions;
    CK_SESSION_HANDLE m_handle = CK_INVALID_HANDLE;
    bool m_loggedIn = false;
};

struct SlotPlace {
    CK_SLOT_ID id = 0;
    std::size_t position = 0;  // in the list of every slot
};

// The first slot that holds an initialised token; throws when there is none.
SlotPlace FindInitialisedSlot(CK_FUNCTION_LIST_PTR functions);
// The first slot without an initialised token (SoftHSM2 always offers one); throws when none.
CK_SLOT_ID FindFreeSlot(CK_FUNCTION_LIST_PTR functions);

// Lower bound of the presence probe: C_GetSlotList for the count, C_GetSlotList for the
// ids, C_GetTokenInfo of the slot at `position`. True when all three succeeded and the
// token is initialised.
bool RawProbe(CK_FUNCTION_LIST_PTR functions, std::size_t position);

// The tight lower bound of a listing: one read-only session, logged in when pin is given,
// ONE search over every token object (CKA_TOKEN only, no class), and one
// C_GetAttributeValue per object asking CKA_CLASS, CKA_LABEL and CKA_ID together into
// fixed buffers. The number of objects read, or -1 when a call failed.
long RawListAll(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot, const SecretText* pin);
// The same over a slot found by position in the slot list (two C_GetSlotList calls and
// one C_GetTokenInfo first, as a client must).
long RawLocateAndListAll(CK_FUNCTION_LIST_PTR functions, std::size_t position, const SecretText* pin);

// Lower bound of deleting one identity: one read/write session logged in, ONE search
// over every token object and one read of class, label and id per object (what any
// client must read to know which keys belong to the certificate and to no other), then
// C_DestroyObject of each object labelled `label`. The number destroyed, or -1 when a
// call failed.
long RawDeleteLabelled(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot, const SecretText& pin,
                       const std::string& label);

// One object's attributes, pointing into data the caller keeps alive.
struct RawTemplate {
    CK_ATTRIBUTE_PTR attributes = nullptr;
    CK_ULONG count = 0;
};

// Lower bound of an import: one read/write session and one C_CreateObject per template.
// The number of objects created (stops at the first failure).
std::size_t RawCreateObjects(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot,
                             const std::vector<RawTemplate>& templates);

// Set-up: destroys the certificates whose CKA_ISSUER is one of issuers; their number.
long RawDestroyCertificatesIssuedBy(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot,
                                    const std::set<std::vector<std::uint8_t>>& issuers);

// Set-up: the token objects of a class, and removing all of them.
long RawCountObjects(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot, CK_OBJECT_CLASS objectClass);
void RawDestroyObjects(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot, CK_OBJECT_CLASS objectClass);
