// SPDX-License-Identifier: Apache-2.0
// The user's login the library holds for the client between calls: one session, logged
// in as the user, kept open from a successful login until the client forgets its PIN or
// the token goes. PKCS#11 logs in the whole application, so while it lasts every other
// session on that token is logged in as well; sessions that find the user logged in
// already leave the login alone when they close (Pkcs11Session::Login).
#pragma once

#include <p11-kit/pkcs11.h>

#include <cstring>

#include "token/pkcs11/Pkcs11Session.h"
#include "token/pkcs11/TokenSlot.h"

class HeldLogin {
public:
    // Keeps session (logged in as the user on slot's token), letting go of any other.
    void Hold(Pkcs11Session session, const TokenSlot& slot);
    // The held session if it belongs to slot's token and is still logged in; otherwise
    // the login is let go and nullptr returned.
    [[nodiscard]] Pkcs11Session* Use(const TokenSlot& slot);
    // Lets go of a login held for another token than slot's (no module call otherwise).
    void KeepOnlyFor(const TokenSlot& slot);
    // Logs out and closes the session, if one is held.
    void Release() noexcept;
    [[nodiscard]] bool Holds() const { return m_session.IsOpen(); }

private:
    [[nodiscard]] bool SameToken(const TokenSlot& slot) const {
        return slot.id == m_slot && std::memcmp(slot.info.serialNumber, m_serial, sizeof m_serial) == 0;
    }

    Pkcs11Session m_session;
    CK_SLOT_ID m_slot = 0;
    CK_CHAR m_serial[sizeof(CK_TOKEN_INFO::serialNumber)] = {};
};
