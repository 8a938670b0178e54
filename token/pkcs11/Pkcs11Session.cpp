// SPDX-License-Identifier: Apache-2.0
// Opening, logging in to, and closing a PKCS#11 session.
#include "token/pkcs11/Pkcs11Session.h"

#include <utility>

Pkcs11Status Pkcs11Session::Open(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot, Access access, Pkcs11Session& out) {
    out.Close();
    CK_FLAGS flags = CKF_SERIAL_SESSION;
    if (access == Access::ReadWrite) flags |= CKF_RW_SESSION;
    CK_SESSION_HANDLE handle = CK_INVALID_HANDLE;
    const Pkcs11Status status =
        Pkcs11Call("C_OpenSession", functions->C_OpenSession, slot, flags, nullptr, nullptr, &handle);
    if (!status.ok()) return status;
    out.m_functions = functions;
    out.m_handle = handle;
    out.m_open = true;
    return status;
}

Pkcs11Session::~Pkcs11Session() { Close(); }

Pkcs11Session::Pkcs11Session(Pkcs11Session&& other) noexcept
    : m_functions(other.m_functions),
      m_handle(other.m_handle),
      m_open(std::exchange(other.m_open, false)),
      m_loggedIn(std::exchange(other.m_loggedIn, false)) {}

Pkcs11Session& Pkcs11Session::operator=(Pkcs11Session&& other) noexcept {
    if (this == &other) return *this;
    Close();
    m_functions = other.m_functions;
    m_handle = other.m_handle;
    m_open = std::exchange(other.m_open, false);
    m_loggedIn = std::exchange(other.m_loggedIn, false);
    return *this;
}

Pkcs11Status Pkcs11Session::Login(CK_USER_TYPE user, const SecretText& pin) {
    // An empty PIN is refused here, as the token would refuse it, without asking the
    // token: one that counts its refusals would spend a try on it.
    if (pin.empty()) return {"C_Login", CKR_PIN_INCORRECT};
    auto* text = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.c_str()));
    Pkcs11Status status =
        Pkcs11Call("C_Login", m_functions->C_Login, m_handle, user, text, static_cast<CK_ULONG>(pin.size()));
    // A login that was there already belongs to whoever made it (the login the library
    // holds for the client): this session does not end it when it closes.
    if (status.rv == CKR_USER_ALREADY_LOGGED_IN) return {"C_Login", CKR_OK};
    if (status.ok()) m_loggedIn = true;
    return status;
}

bool Pkcs11Session::UserLoggedIn() const {
    if (!m_open) return false;
    CK_SESSION_INFO info{};
    const Pkcs11Status status = Pkcs11Call("C_GetSessionInfo", m_functions->C_GetSessionInfo, m_handle, &info);
    return status.ok() && (info.state == CKS_RW_USER_FUNCTIONS || info.state == CKS_RO_USER_FUNCTIONS);
}

Pkcs11Status Pkcs11Session::Logout() {
    if (!m_loggedIn) return {"C_Logout", CKR_OK};
    m_loggedIn = false;
    Pkcs11Status status = Pkcs11Call("C_Logout", m_functions->C_Logout, m_handle);
    if (status.rv == CKR_USER_NOT_LOGGED_IN) status.rv = CKR_OK;
    return status;
}

void Pkcs11Session::Close() noexcept {
    if (!m_open) return;
    (void)Logout();
    m_open = false;
    (void)Pkcs11Call("C_CloseSession", m_functions->C_CloseSession, m_handle);
    m_handle = CK_INVALID_HANDLE;
}
