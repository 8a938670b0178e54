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
//
// The token is sent the PIN's UTF-8 form. On a token that counts no tries and may hold
// a PIN an earlier version set as the Windows-1252 bytes typed (the embedded one), a
// non-ASCII PIN refused in UTF-8 is tried once in those bytes; when they open it, the
// PIN is set anew in UTF-8, so that other programs open the token with it too.
#include <utility>

#include "token/pkcs11/PinPolicy.h"
#include "token/pkcs11/Pkcs11Library.h"
#include "token/pkcs11/Pkcs11Results.h"
#include "token/pkcs11/Pkcs11Session.h"
#include "x509/Windows1252.h"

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

bool Pkcs11Library::EarlierFormMayOpen(std::string_view typed) const { return m_earlierPinBytes && HasNonAscii(typed); }

Pkcs11Status Pkcs11Library::LoginUser(Pkcs11Session& session, const SecretText& pin, std::string_view typed) {
    const Pkcs11Status login = session.Login(CKU_USER, pin);
    if (login.rv != CKR_PIN_INCORRECT || !EarlierFormMayOpen(typed)) return login;
    const SecretText earlier(typed);
    if (!session.Login(CKU_USER, earlier).ok()) return login;
    // Other programs send the UTF-8 form: the PIN becomes that. A read-only session
    // cannot change it, and the login stands as it is.
    auto* from = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(earlier.c_str()));
    auto* to = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.c_str()));
    (void)Pkcs11Call("C_SetPIN", Functions()->C_SetPIN, session.Handle(), from, static_cast<CK_ULONG>(earlier.size()),
                     to, static_cast<CK_ULONG>(pin.size()));
    return {"C_Login", CKR_OK};
}

int Pkcs11Library::Login(const SecretText& pin, std::string_view typed) {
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
    const Pkcs11Status login = LoginUser(session, pin, typed);
    if (!login.ok()) return Fail(login, RefusedPinResult(slot, login.rv));
    // The first command that carries an accepted PIN finishes what a cut one left.
    (void)SettleJournal(slot, true);
    m_held.Hold(std::move(session), slot);
    return 0;
}

int Pkcs11Library::ChangePin(const SecretText& currentPin, const SecretText& newPin, std::string_view typedCurrent) {
    m_held.Release();
    Pkcs11Session session;
    TokenSlot slot;
    const int opened =
        OpenTokenSession(Pkcs11Session::Access::ReadWrite, nullptr, session, &PinCommandResultFor, &slot);
    if (opened != 0) return opened;
    if (!PinLengthAllowed(slot.info, currentPin.size()) || !PinLengthAllowed(slot.info, newPin.size()))
        return Fail("TOKCMD_CHANGE_PIN: PIN length", TOK_ERR_PIN_LEN);
    // An empty current PIN is refused as the login refuses it, before the token counts it.
    if (currentPin.empty())
        return Fail(Pkcs11Fail("C_SetPIN", CKR_PIN_INCORRECT), RefusedPinResult(slot, CKR_PIN_INCORRECT));

    const auto setPin = [&](const SecretText& from) {
        auto* current = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(from.c_str()));
        auto* next = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(newPin.c_str()));
        return Pkcs11Call("C_SetPIN", Functions()->C_SetPIN, session.Handle(), current,
                          static_cast<CK_ULONG>(from.size()), next, static_cast<CK_ULONG>(newPin.size()));
    };
    Pkcs11Status changed = setPin(currentPin);
    // A current PIN an earlier version set in its own bytes: the change itself moves it.
    if (changed.rv == CKR_PIN_INCORRECT && EarlierFormMayOpen(typedCurrent)) {
        const Pkcs11Status earlier = setPin(SecretText(typedCurrent));
        if (earlier.ok()) changed = earlier;
    }
    if (!changed.ok()) return Fail(changed, RefusedPinResult(slot, changed.rv));
    // The PIN is changed whatever follows; a login that fails now only leaves the token
    // without a held login, as after a restart.
    const Pkcs11Status login = session.Login(CKU_USER, newPin);
    if (login.ok()) m_held.Hold(std::move(session), slot);
    return 0;
}
