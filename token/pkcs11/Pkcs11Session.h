// SPDX-License-Identifier: Apache-2.0
// A session on one slot that closes itself: opened read-only or read/write, logged in
// as the user or the security officer if asked, logged out and closed when it goes.
#pragma once

#include <p11-kit/pkcs11.h>

#include "token/pkcs11/Pkcs11Call.h"
#include "x509/SecureBytes.h"

class Pkcs11Session {
public:
    enum class Access { ReadOnly, ReadWrite };

    // Opens a session; on failure out stays closed.
    [[nodiscard]] static Pkcs11Status Open(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot, Access access,
                                           Pkcs11Session& out);

    Pkcs11Session() = default;
    ~Pkcs11Session();
    Pkcs11Session(Pkcs11Session&& other) noexcept;
    Pkcs11Session& operator=(Pkcs11Session&& other) noexcept;
    Pkcs11Session(const Pkcs11Session&) = delete;
    Pkcs11Session& operator=(const Pkcs11Session&) = delete;

    // C_Login; CKR_USER_ALREADY_LOGGED_IN counts as success, and then the login is not
    // this session's to end. An empty PIN is answered CKR_PIN_INCORRECT without a call.
    [[nodiscard]] Pkcs11Status Login(CK_USER_TYPE user, const SecretText& pin);
    // C_Logout; CKR_USER_NOT_LOGGED_IN counts as success.
    Pkcs11Status Logout();
    // Logs out if needed and closes.
    void Close() noexcept;

    // Whether the user is logged in on this session's token, by this session or by
    // another of the application (C_GetSessionInfo); false when the call fails.
    [[nodiscard]] bool UserLoggedIn() const;

    [[nodiscard]] bool IsOpen() const { return m_open; }
    [[nodiscard]] CK_SESSION_HANDLE Handle() const { return m_handle; }
    [[nodiscard]] CK_FUNCTION_LIST_PTR Functions() const { return m_functions; }

private:
    CK_FUNCTION_LIST_PTR m_functions = nullptr;
    CK_SESSION_HANDLE m_handle = CK_INVALID_HANDLE;
    bool m_open = false;
    bool m_loggedIn = false;
};
