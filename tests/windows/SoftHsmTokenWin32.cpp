// SPDX-License-Identifier: Apache-2.0
// Making a test token on Windows, where softhsm2-util is not built: the same steps with
// PKCS#11 calls on the SoftHSM2 DLL (C_InitToken in the free slot, then the SO logs in
// and sets the user PIN).
#include <stdexcept>
#include <vector>

#include "tests/support/SoftHsmToken.h"
#include "token/pkcs11/PaddedText.h"
#include "token/pkcs11/Pkcs11Call.h"
#include "token/pkcs11/Pkcs11Module.h"
#include "token/pkcs11/Pkcs11Session.h"
#include "x509/SecureBytes.h"

namespace {

void Check(const Pkcs11Status& status) {
    if (!status.ok()) throw std::runtime_error("SoftHsmToken: " + status.Describe());
}

// The first slot whose token is not initialised: SoftHSM2 always offers one.
CK_SLOT_ID FreeSlot(CK_FUNCTION_LIST_PTR f) {
    CK_ULONG count = 0;
    Check(Pkcs11Call("C_GetSlotList", f->C_GetSlotList, CK_FALSE, nullptr, &count));
    std::vector<CK_SLOT_ID> slots(count);
    Check(Pkcs11Call("C_GetSlotList", f->C_GetSlotList, CK_FALSE, slots.data(), &count));
    slots.resize(count);
    for (const CK_SLOT_ID slot : slots) {
        CK_TOKEN_INFO info{};
        Check(Pkcs11Call("C_GetTokenInfo", f->C_GetTokenInfo, slot, &info));
        if ((info.flags & CKF_TOKEN_INITIALIZED) == 0) return slot;
    }
    throw std::runtime_error("SoftHsmToken: no free slot");
}

CK_UTF8CHAR_PTR Utf8(const std::string& text) {
    return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(text.c_str()));
}

}  // namespace

void SoftHsmToken::InitialiseToken(const std::string& label, const std::string& soPin,
                                   const std::string& userPin) const {
    std::string error;
    Pkcs11Module module = Pkcs11Module::Load(ModulePath(), error);
    if (!module.Loaded()) throw std::runtime_error("SoftHsmToken: " + error);
    CK_FUNCTION_LIST_PTR f = module.Functions();
    const CK_SLOT_ID slot = FreeSlot(f);
    CK_UTF8CHAR padded[32];
    ToPadded(label, padded, sizeof padded);
    Check(Pkcs11Call("C_InitToken", f->C_InitToken, slot, Utf8(soPin), static_cast<CK_ULONG>(soPin.size()), padded));
    Pkcs11Session session;
    Check(Pkcs11Session::Open(f, slot, Pkcs11Session::Access::ReadWrite, session));
    Check(session.Login(CKU_SO, SecretText(soPin.data(), soPin.size())));
    Check(
        Pkcs11Call("C_InitPIN", f->C_InitPIN, session.Handle(), Utf8(userPin), static_cast<CK_ULONG>(userPin.size())));
}
