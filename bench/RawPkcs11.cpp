// SPDX-License-Identifier: Apache-2.0
// Bare PKCS#11 calls for the lower bounds and the benchmarks' set-up.
#include "bench/RawPkcs11.h"

#include <array>
#include <stdexcept>
#include <string>

#include "token/pkcs11/Pkcs11ReturnNames.h"

namespace {

// Enough for any slot list SoftHSM2 offers the benchmarks (their tokens and the free slot).
constexpr std::size_t kMaxSlots = 16;
// A label read needs no size query: every label on the benchmark tokens is shorter.
constexpr std::size_t kLabelBuffer = 256;
// Nor an id: the benchmark tokens' ids are SHA-1 values.
constexpr std::size_t kIdBuffer = 64;

// C_Login takes a non-const pointer. The pointer is into pin's own characters, so it is valid only
// while pin lives unchanged, and the length is passed separately.
CK_UTF8CHAR_PTR PinBytes(const SecretText& pin) {
    return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.c_str()));
}

// The handles of every token object matching the template: one C_FindObjectsInit,
// C_FindObjects into a buffer larger than any benchmark token (a second call only if it
// fills up), C_FindObjectsFinal. False when a call failed.
bool Search(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR match, CK_ULONG count,
            std::vector<CK_OBJECT_HANDLE>& handles) {
    // Each pass fills the buffer from total onward. If 8192 handles come back, the buffer doubles
    // to 16384 and a second call may add, say, 100 more, for a total of 8292.
    static constexpr std::size_t kSearchCapacity = 8192;
    if (f->C_FindObjectsInit(session, match, count) != CKR_OK) return false;
    handles.resize(kSearchCapacity);
    std::size_t total = 0;
    bool ok = true;
    for (;;) {
        CK_ULONG found = 0;
        if (f->C_FindObjects(session, handles.data() + total, handles.size() - total, &found) != CKR_OK) {
            ok = false;
            break;
        }
        total += found;
        // Fewer handles than the room left means the search is exhausted.
        if (total < handles.size()) break;
        handles.resize(handles.size() * 2);
    }
    handles.resize(total);
    // C_FindObjectsFinal runs even after a failed C_FindObjects, so the session is not left with
    // an open search. The result is false if either call failed.
    return f->C_FindObjectsFinal(session) == CKR_OK && ok;
}

// CKA_TOKEN true leaves session objects out of the match.
bool SearchClass(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE session, CK_OBJECT_CLASS objectClass,
                 std::vector<CK_OBJECT_HANDLE>& handles) {
    CK_BBOOL onToken = CK_TRUE;
    std::array<CK_ATTRIBUTE, 2> match{
        {{CKA_CLASS, &objectClass, sizeof objectClass}, {CKA_TOKEN, &onToken, sizeof onToken}}};
    return Search(f, session, match.data(), match.size(), handles);
}

// Class, label and id of one object in one call; label (when given) receives the label.
bool ReadClassLabelIdOf(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE handle,
                        std::string* label) {
    // The buffers are fixed, so a label or id longer than them makes the call fail and the
    // function return false. The id is read but discarded.
    CK_OBJECT_CLASS objectClass = 0;
    char read[kLabelBuffer];
    unsigned char id[kIdBuffer];
    std::array<CK_ATTRIBUTE, 3> attributes{
        {{CKA_CLASS, &objectClass, sizeof objectClass}, {CKA_LABEL, read, sizeof read}, {CKA_ID, id, sizeof id}}};
    if (f->C_GetAttributeValue(session, handle, attributes.data(), attributes.size()) != CKR_OK) return false;
    // The label is not NUL-terminated, so its length comes from the ulValueLen the module wrote.
    if (label != nullptr) label->assign(read, attributes[1].ulValueLen);
    return true;
}

// Class, label and id of every object in one call each; false when one failed.
bool ReadClassLabelId(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE session, const std::vector<CK_OBJECT_HANDLE>& handles) {
    // This stops at the first object whose read failed.
    for (const CK_OBJECT_HANDLE handle : handles) {
        if (!ReadClassLabelIdOf(f, session, handle, nullptr)) return false;
    }
    return true;
}

}  // namespace

void RequireOk(CK_RV rv, const char* call) {
    if (rv == CKR_OK) return;
    throw std::runtime_error(std::string(call) + ": " + Pkcs11ReturnName(rv));
}

// Every session is serial, and read/write only on request. The constructor throws before
// completion when the open fails, so the destructor never runs on an unopened handle.
RawSession::RawSession(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot, bool readWrite) : m_functions(functions) {
    const CK_FLAGS flags = CKF_SERIAL_SESSION | (readWrite ? CKF_RW_SESSION : 0);
    RequireOk(m_functions->C_OpenSession(slot, flags, nullptr, nullptr, &m_handle), "C_OpenSession");
}

// Logout happens only when Login succeeded on this session.
RawSession::~RawSession() {
    if (m_loggedIn) m_functions->C_Logout(m_handle);
    m_functions->C_CloseSession(m_handle);
}

void RawSession::Login(CK_USER_TYPE user, const SecretText& pin) {
    RequireOk(m_functions->C_Login(m_handle, user, PinBytes(pin), pin.size()), "C_Login");
    // This is set only after RequireOk passed, so a refused login never leads to C_Logout.
    m_loggedIn = true;
}

// With tokenPresent false, every slot is listed. count goes in as the capacity 16, and a module
// with more slots fails the call, which throws. A slot whose token info cannot be read is skipped.
// The position returned is the index in this list, as RawProbe and RawLocateAndListAll expect.
SlotPlace FindInitialisedSlot(CK_FUNCTION_LIST_PTR f) {
    std::array<CK_SLOT_ID, kMaxSlots> slots{};
    CK_ULONG count = slots.size();
    RequireOk(f->C_GetSlotList(CK_FALSE, slots.data(), &count), "C_GetSlotList");
    for (std::size_t i = 0; i < count; ++i) {
        CK_TOKEN_INFO info{};
        if (f->C_GetTokenInfo(slots[i], &info) != CKR_OK) continue;
        if ((info.flags & CKF_TOKEN_INITIALIZED) != 0) return {slots[i], i};
    }
    throw std::runtime_error("no initialised token in any slot");
}

CK_SLOT_ID FindFreeSlot(CK_FUNCTION_LIST_PTR f) {
    std::array<CK_SLOT_ID, kMaxSlots> slots{};
    CK_ULONG count = slots.size();
    RequireOk(f->C_GetSlotList(CK_FALSE, slots.data(), &count), "C_GetSlotList");
    for (std::size_t i = 0; i < count; ++i) {
        CK_TOKEN_INFO info{};
        if (f->C_GetTokenInfo(slots[i], &info) != CKR_OK) continue;
        if ((info.flags & CKF_TOKEN_INITIALIZED) == 0) return slots[i];
    }
    throw std::runtime_error("no free slot to initialise a token in");
}

// The first call only counts. position is checked again after the second call because the count it
// returns can differ. With 3 slots, position 2 is read and position 3 returns false.
bool RawProbe(CK_FUNCTION_LIST_PTR f, std::size_t position) {
    std::array<CK_SLOT_ID, kMaxSlots> slots{};
    CK_ULONG count = 0;
    if (f->C_GetSlotList(CK_FALSE, nullptr, &count) != CKR_OK || count > slots.size() || position >= count)
        return false;
    if (f->C_GetSlotList(CK_FALSE, slots.data(), &count) != CKR_OK || position >= count) return false;
    CK_TOKEN_INFO info{};
    if (f->C_GetTokenInfo(slots[position], &info) != CKR_OK) return false;
    return (info.flags & CKF_TOKEN_INITIALIZED) != 0;
}

// When the open fails the result is -1. When the login fails the result is -1 and the search is
// skipped, but the session is still closed.
long RawListAll(CK_FUNCTION_LIST_PTR f, CK_SLOT_ID slot, const SecretText* pin) {
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    if (f->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK) return -1;
    bool loggedIn = false;
    long objects = 0;
    if (pin != nullptr) {
        loggedIn = f->C_Login(session, CKU_USER, PinBytes(*pin), pin->size()) == CKR_OK;
        if (!loggedIn) objects = -1;
    }
    // The handle vector is thread_local and static, so it keeps its capacity between calls.
    static thread_local std::vector<CK_OBJECT_HANDLE> handles;
    CK_BBOOL onToken = CK_TRUE;
    CK_ATTRIBUTE match{CKA_TOKEN, &onToken, sizeof onToken};
    if (objects == 0) {
        const bool listed = Search(f, session, &match, 1, handles) && ReadClassLabelId(f, session, handles);
        objects = listed ? static_cast<long>(handles.size()) : -1;
    }
    // Logout happens only when this call logged in.
    if (loggedIn) f->C_Logout(session);
    f->C_CloseSession(session);
    return objects;
}

// Same lookup as RawProbe, but only the success of C_GetTokenInfo counts; its flags are not
// consulted.
long RawLocateAndListAll(CK_FUNCTION_LIST_PTR f, std::size_t position, const SecretText* pin) {
    std::array<CK_SLOT_ID, kMaxSlots> slots{};
    CK_ULONG count = 0;
    if (f->C_GetSlotList(CK_FALSE, nullptr, &count) != CKR_OK || count > slots.size() || position >= count) return -1;
    if (f->C_GetSlotList(CK_FALSE, slots.data(), &count) != CKR_OK || position >= count) return -1;
    CK_TOKEN_INFO info{};
    if (f->C_GetTokenInfo(slots[position], &info) != CKR_OK) return -1;
    return RawListAll(f, slots[position], pin);
}

long RawDeleteLabelled(CK_FUNCTION_LIST_PTR f, CK_SLOT_ID slot, const SecretText& pin, const std::string& label) {
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    if (f->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) != CKR_OK) return -1;
    long destroyed = -1;
    // A login is the whole application's: one the client holds serves, and stays.
    const CK_RV login = f->C_Login(session, CKU_USER, PinBytes(pin), pin.size());
    // On CKR_USER_ALREADY_LOGGED_IN the existing login is used and left in place; only a login
    // made here is undone below.
    if (login == CKR_OK || login == CKR_USER_ALREADY_LOGGED_IN) {
        static thread_local std::vector<CK_OBJECT_HANDLE> handles;
        std::vector<CK_OBJECT_HANDLE> doomed;
        CK_BBOOL onToken = CK_TRUE;
        CK_ATTRIBUTE match{CKA_TOKEN, &onToken, sizeof onToken};
        bool ok = Search(f, session, &match, 1, handles);
        std::string read;
        // Every label is read before anything is destroyed. The search stops at the first failed
        // read.
        for (std::size_t i = 0; ok && i < handles.size(); ++i) {
            ok = ReadClassLabelIdOf(f, session, handles[i], &read);
            if (ok && read == label) doomed.push_back(handles[i]);
        }
        // If a destroy fails midway, objects already destroyed stay gone while the result is -1.
        for (std::size_t i = 0; ok && i < doomed.size(); ++i) ok = f->C_DestroyObject(session, doomed[i]) == CKR_OK;
        if (ok) destroyed = static_cast<long>(doomed.size());
        if (login == CKR_OK) f->C_Logout(session);
    }
    f->C_CloseSession(session);
    return destroyed;
}

// No login is made. Creation stops at the first refused template and returns the count made so
// far, or 0 when the session did not open.
std::size_t RawCreateObjects(CK_FUNCTION_LIST_PTR f, CK_SLOT_ID slot, const std::vector<RawTemplate>& templates) {
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    if (f->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) != CKR_OK) return 0;
    std::size_t created = 0;
    for (const RawTemplate& object : templates) {
        CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
        if (f->C_CreateObject(session, object.attributes, object.count, &handle) != CKR_OK) break;
        ++created;
    }
    f->C_CloseSession(session);
    return created;
}

// RawSession closes the session even when the throw below leaves early.
long RawCountObjects(CK_FUNCTION_LIST_PTR f, CK_SLOT_ID slot, CK_OBJECT_CLASS objectClass) {
    RawSession session(f, slot, false);
    std::vector<CK_OBJECT_HANDLE> handles;
    if (!SearchClass(f, session.Handle(), objectClass, handles)) throw std::runtime_error("counting objects failed");
    return static_cast<long>(handles.size());
}

long RawDestroyCertificatesIssuedBy(CK_FUNCTION_LIST_PTR f, CK_SLOT_ID slot,
                                    const std::set<std::vector<std::uint8_t>>& issuers) {
    // An issuer longer than 1024 bytes makes C_GetAttributeValue fail, and RequireOk throws.
    static constexpr std::size_t kIssuerBuffer = 1024;
    RawSession session(f, slot, true);
    std::vector<CK_OBJECT_HANDLE> handles;
    if (!SearchClass(f, session.Handle(), CKO_CERTIFICATE, handles)) throw std::runtime_error("listing objects failed");
    long destroyed = 0;
    for (const CK_OBJECT_HANDLE handle : handles) {
        std::vector<std::uint8_t> issuer(kIssuerBuffer);
        CK_ATTRIBUTE attribute{CKA_ISSUER, issuer.data(), issuer.size()};
        RequireOk(f->C_GetAttributeValue(session.Handle(), handle, &attribute, 1), "C_GetAttributeValue");
        // Trimming to the written length makes the set lookup compare exact bytes.
        issuer.resize(attribute.ulValueLen);
        if (issuers.count(issuer) == 0) continue;
        RequireOk(f->C_DestroyObject(session.Handle(), handle), "C_DestroyObject");
        ++destroyed;
    }
    return destroyed;
}

// The first refused destroy throws, leaving the remaining objects in place.
void RawDestroyObjects(CK_FUNCTION_LIST_PTR f, CK_SLOT_ID slot, CK_OBJECT_CLASS objectClass) {
    RawSession session(f, slot, true);
    std::vector<CK_OBJECT_HANDLE> handles;
    if (!SearchClass(f, session.Handle(), objectClass, handles)) throw std::runtime_error("listing objects failed");
    for (const CK_OBJECT_HANDLE handle : handles)
        RequireOk(f->C_DestroyObject(session.Handle(), handle), "C_DestroyObject");
}
