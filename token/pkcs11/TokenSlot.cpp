// SPDX-License-Identifier: Apache-2.0
// Finding the token among the module's slots.
//
// The slot list is asked for every slot, with or without a token, so a slot's position
// is the reader's place and does not move when tokens come and go in other readers.
// Slot ids themselves can be huge (SoftHSM2 derives them from the serial number), which
// is why the position, not the id, is what the client shows.
#include "token/pkcs11/TokenSlot.h"

#include <vector>

namespace {

Pkcs11Status ListSlots(CK_FUNCTION_LIST_PTR f, std::vector<CK_SLOT_ID>& slots) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        CK_ULONG count = 0;
        Pkcs11Status status = Pkcs11Call("C_GetSlotList", f->C_GetSlotList, CK_BBOOL{CK_FALSE}, nullptr, &count);
        if (!status.ok()) return status;
        slots.resize(count);
        if (count == 0) return status;
        status = Pkcs11Call("C_GetSlotList", f->C_GetSlotList, CK_BBOOL{CK_FALSE}, slots.data(), &count);
        if (status.rv == CKR_BUFFER_TOO_SMALL) continue;  // a reader appeared in between
        if (!status.ok()) return status;
        slots.resize(count);
        return status;
    }
    return Pkcs11Fail("C_GetSlotList", CKR_BUFFER_TOO_SMALL);
}

// Whether the slot says it holds a token (asked only when its token could not be read);
// a slot that cannot say is taken to hold one.
bool TokenPresent(CK_FUNCTION_LIST_PTR f, CK_SLOT_ID slot) {
    CK_SLOT_INFO info{};
    if (!Pkcs11Call("C_GetSlotInfo", f->C_GetSlotInfo, slot, &info).ok()) return true;
    return (info.flags & CKF_TOKEN_PRESENT) != 0;
}

}  // namespace

Pkcs11Status FindTokenSlot(CK_FUNCTION_LIST_PTR functions, TokenSlot& out) {
    std::vector<CK_SLOT_ID> slots;
    const Pkcs11Status listed = ListSlots(functions, slots);
    if (!listed.ok()) return listed;
    bool haveBlank = false;
    TokenSlot blank;
    Pkcs11Status unread{"C_GetTokenInfo", CKR_OK};
    for (std::size_t i = 0; i < slots.size(); ++i) {
        TokenSlot candidate{slots[i], static_cast<int>(i), {}};
        const Pkcs11Status status = Pkcs11Call("C_GetTokenInfo", functions->C_GetTokenInfo, slots[i], &candidate.info);
        if (!status.ok()) {
            // An empty reader, or a token that cannot be read now.
            if (unread.ok() && TokenPresent(functions, slots[i])) unread = status;
            continue;
        }
        if (candidate.Initialised()) {
            out = candidate;
            return status;
        }
        if (!haveBlank) {
            blank = candidate;
            haveBlank = true;
        }
    }
    if (!haveBlank) return Pkcs11Fail("C_GetTokenInfo", CKR_TOKEN_NOT_PRESENT);
    // A token that could not be read may be the initialised one: a blank token beside it
    // is not taken for it.
    if (!unread.ok()) return unread;
    out = blank;
    return {"C_GetTokenInfo", CKR_OK};
}
