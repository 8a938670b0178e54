// SPDX-License-Identifier: Apache-2.0
// Holding the user's login between calls, and checking it is still there before use.
#include "token/pkcs11/HeldLogin.h"

#include <utility>

void HeldLogin::Hold(Pkcs11Session session, const TokenSlot& slot) {
    Release();
    m_session = std::move(session);
    m_slot = slot.id;
    std::memcpy(m_serial, slot.info.serialNumber, sizeof m_serial);
}

Pkcs11Session* HeldLogin::Use(const TokenSlot& slot) {
    if (!Holds()) return nullptr;
    if (!SameToken(slot)) {
        Release();
        return nullptr;
    }
    // A token pulled out and put back between two probes keeps its slot and serial, but
    // its sessions are gone (CKR_SESSION_HANDLE_INVALID) or logged out.
    if (m_session.UserLoggedIn()) return &m_session;
    Release();
    return nullptr;
}

void HeldLogin::KeepOnlyFor(const TokenSlot& slot) {
    if (Holds() && !SameToken(slot)) Release();
}

// The user is logged out whichever session logged in: the login is the application's.
void HeldLogin::Release() noexcept {
    if (!Holds()) return;
    (void)Pkcs11Call("C_Logout", m_session.Functions()->C_Logout, m_session.Handle());
    m_session.Close();
}
