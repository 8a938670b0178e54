// TOKCMD_LOGIN and TOKCMD_CHANGE_PIN: the user PIN checked and changed by the token.
//
// Login opens a session, logs the user in and out again and closes it: the client keeps
// no handle into the library, and every later call carries the PIN again.
// The PIN change is C_SetPIN in a read/write session that is not logged in, which
// PKCS#11 defines as changing the user's PIN; the token checks the current PIN itself
// (SoftHSM2: CKR_PIN_INCORRECT for a wrong one, CKR_PIN_LEN_RANGE for a new PIN outside
// 4..255, and CKR_SESSION_READ_ONLY if the session were read-only). Lengths outside the
// token's bounds are refused before the token is asked (TOK_ERR_PIN_LEN), so the token
// is left as it was and counts no failed attempt. Both tell a locked or expired PIN
// (TOK_ERR_PIN_BLOCKED) from a wrong one (TOK_ERR_PIN_REFUSED).
#include "token/pkcs11/Pkcs11Library.h"

#include "token/pkcs11/PinPolicy.h"
#include "token/pkcs11/Pkcs11Results.h"
#include "token/pkcs11/Pkcs11Session.h"

int Pkcs11Library::Login(const SecretText& pin) {
    Pkcs11Session session;
    const int opened = OpenTokenSession(Pkcs11Session::Access::ReadOnly, &pin, session, &PinCommandResultFor);
    if (opened != 0) return opened;
    const Pkcs11Status logout = session.Logout();
    if (!logout.ok()) (void)Fail(logout, 0);  // the PIN was accepted; closing ends the login anyway
    return 0;
}

int Pkcs11Library::ChangePin(const SecretText& currentPin, const SecretText& newPin) {
    Pkcs11Session session;
    TokenSlot slot;
    const int opened =
        OpenTokenSession(Pkcs11Session::Access::ReadWrite, nullptr, session, &PinCommandResultFor, &slot);
    if (opened != 0) return opened;
    if (!PinLengthAllowed(slot.info, currentPin.size()) || !PinLengthAllowed(slot.info, newPin.size()))
        return Fail("TOKCMD_CHANGE_PIN: PIN length", TOK_ERR_PIN_LEN);

    auto* current = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(currentPin.c_str()));
    auto* next = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(newPin.c_str()));
    const Pkcs11Status changed = Pkcs11Call("C_SetPIN", Functions()->C_SetPIN, session.Handle(), current,
                                            static_cast<CK_ULONG>(currentPin.size()), next,
                                            static_cast<CK_ULONG>(newPin.size()));
    if (!changed.ok()) return Fail(changed, PinCommandResultFor(changed.rv));
    return 0;
}
