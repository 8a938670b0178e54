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

}  // namespace

Pkcs11Status FindTokenSlot(CK_FUNCTION_LIST_PTR functions, TokenSlot& out) {
    std::vector<CK_SLOT_ID> slots;
    const Pkcs11Status listed = ListSlots(functions, slots);
    if (!listed.ok()) return listed;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        CK_TOKEN_INFO info{};
        const Pkcs11Status status = Pkcs11Call("C_GetTokenInfo", functions->C_GetTokenInfo, slots[i], &info);
        if (!status.ok()) continue;  // an empty reader, or one that cannot be read now
        if ((info.flags & CKF_TOKEN_INITIALIZED) == 0) continue;
        out.id = slots[i];
        out.position = static_cast<int>(i);
        out.info = info;
        return status;
    }
    return Pkcs11Fail("C_GetTokenInfo", CKR_TOKEN_NOT_PRESENT);
}
