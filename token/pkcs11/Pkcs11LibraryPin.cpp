// SPDX-License-Identifier: Apache-2.0
// TOKCMD_LOGIN and TOKCMD_CHANGE_PIN: the user PIN checked and changed by the token.
//
// Login lets go of the login held before (else the token would answer "already logged
// in" to any PIN), opens a session, read/write where the token allows one, and logs the
// user in; on success that session is held for the client's later calls (HeldLogin.h).
// The PIN change is C_SetPIN in a read/write session that is not logged in, which
// PKCS#11 defines as changing the user's PIN; the token checks the current PIN itself
// (SoftHSM2: CKR_PIN_INCORRECT for a wrong one, CKR_PIN_LEN_RANGE for a new PIN outside
// 4..255, and CKR_SESSION_READ_ONLY if the session were read-only); then the user logs
// in with the new PIN, which the client caches, and that login is held. Lengths outside
// the token's bounds are refused before the token is asked (TOK_ERR_PIN_LEN), so the
// token is left as it was and counts no failed attempt. A blank token is not sent the
// PIN (TOK_ERR_NOT_FORMATTED). Both tell a locked or expired PIN (TOK_ERR_PIN_BLOCKED)
// from a wrong one, and a wrong one by what the token says of its counter afterwards:
// one try left (TOK_ERR_PIN_FINAL_TRY), some tries spent (TOK_ERR_PIN_COUNT_LOW), or
// nothing said (TOK_ERR_PIN_REFUSED).
#include <utility>

#include "token/pkcs11/PinPolicy.h"
#include "token/pkcs11/Pkcs11Library.h"
#include "token/pkcs11/Pkcs11Results.h"
#include "token/pkcs11/Pkcs11Session.h"

int Pkcs11Library::RefusedPinResult(const TokenSlot& slot, CK_RV rv) {
    const int result = PinCommandResultFor(rv);
    if (result != TOK_ERR_PIN_REFUSED) return result;
    CK_TOKEN_INFO info{};
    if (!Pkcs11Call("C_GetTokenInfo", Functions()->C_GetTokenInfo, slot.id, &info).ok()) return result;
    if ((info.flags & CKF_USER_PIN_LOCKED) != 0) return TOK_ERR_PIN_BLOCKED;
    if ((info.flags & CKF_USER_PIN_FINAL_TRY) != 0) return TOK_ERR_PIN_FINAL_TRY;
    if ((info.flags & CKF_USER_PIN_COUNT_LOW) != 0) return TOK_ERR_PIN_COUNT_LOW;
    return result;
}

int Pkcs11Library::Login(const SecretText& pin) {
    m_held.Release();
    Pkcs11Session session;
    TokenSlot slot;
    int opened = OpenTokenSession(Pkcs11Session::Access::ReadWrite, nullptr, session, &PinCommandResultFor, &slot);
    // A write-protected token opens read-only sessions only; the login is the same.
    if (opened == TOK_ERR_UNSUPPORTED)
        opened = OpenTokenSession(Pkcs11Session::Access::ReadOnly, nullptr, session, &PinCommandResultFor, &slot);
    if (opened != 0) return opened;
    if (!PinLengthAllowed(slot.info, pin.size()))
        return Fail(Pkcs11Fail("PIN length", CKR_PIN_LEN_RANGE), TOK_ERR_PIN_LEN);
    const Pkcs11Status login = session.Login(CKU_USER, pin);
    if (!login.ok()) return Fail(login, RefusedPinResult(slot, login.rv));
    // The first command that carries an accepted PIN finishes what a cut one left.
    (void)SettleJournal(slot, true);
    m_held.Hold(std::move(session), slot);
    return 0;
}

int Pkcs11Library::ChangePin(const SecretText& currentPin, const SecretText& newPin) {
    m_held.Release();
    Pkcs11Session session;
    TokenSlot slot;
    const int opened =
        OpenTokenSession(Pkcs11Session::Access::ReadWrite, nullptr, session, &PinCommandResultFor, &slot);
    if (opened != 0) return opened;
    if (!PinLengthAllowed(slot.info, currentPin.size()) || !PinLengthAllowed(slot.info, newPin.size()))
        return Fail("TOKCMD_CHANGE_PIN: PIN length", TOK_ERR_PIN_LEN);

    auto* current = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(currentPin.c_str()));
    auto* next = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(newPin.c_str()));
    const Pkcs11Status changed =
        Pkcs11Call("C_SetPIN", Functions()->C_SetPIN, session.Handle(), current,
                   static_cast<CK_ULONG>(currentPin.size()), next, static_cast<CK_ULONG>(newPin.size()));
    if (!changed.ok()) return Fail(changed, RefusedPinResult(slot, changed.rv));
    // The PIN is changed whatever follows; a login that fails now only leaves the token
    // without a held login, as after a restart.
    const Pkcs11Status login = session.Login(CKU_USER, newPin);
    if (login.ok()) m_held.Hold(std::move(session), slot);
    return 0;
}
