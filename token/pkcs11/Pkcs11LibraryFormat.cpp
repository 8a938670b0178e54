// TOKCMD_INITIALIZE: formatting the token. Every object goes, the token keeps its label
// (CK_TOKEN_INFO's, and the library's own label object, which is written again), and
// the user PIN becomes the one the call carries.
//
// Order: everything that can be refused without harm is checked first (the new PIN's
// length against the token's bounds, the SO PIN), then C_InitToken, which refuses a
// wrong SO PIN before wiping anything; then the SO logs in and sets the user PIN
// (C_InitToken leaves it unset), and the user logs in with it to write the label back.
#include "token/pkcs11/Pkcs11Library.h"

#include <optional>

#include "token/pkcs11/OwnLabel.h"
#include "token/pkcs11/PinPolicy.h"
#include "token/pkcs11/Pkcs11Results.h"
#include "token/pkcs11/Pkcs11Session.h"

int Pkcs11Library::Initialize(const SecretText& userPin) {
    // The wipe takes the own label object with it and the label is written anew: the next
    // probe reads it again, however far this call gets.
    m_ownLabel.Forget();
    TokenSlot slot;
    std::optional<std::string> ownLabel;
    {
        Pkcs11Session reader;
        const int opened = OpenTokenSession(Pkcs11Session::Access::ReadOnly, nullptr, reader, &ResultFor, &slot);
        if (opened != 0) return opened;
        if (!PinLengthAllowed(slot.info, userPin.size()))
            return Fail("TOKCMD_INITIALIZE: PIN length", TOK_ERR_PIN_LEN);
        if (m_soPin.empty()) return Fail("TOKCMD_INITIALIZE: no SO PIN configured", TOK_ERR_PIN_REFUSED);
        const Pkcs11Status read = ReadOwnLabel(reader, ownLabel);
        if (!read.ok()) return Fail(read, ResultFor(read.rv));
    }

    // C_InitToken refuses while any session of this process is open on the slot.
    (void)Pkcs11Call("C_CloseAllSessions", Functions()->C_CloseAllSessions, slot.id);
    auto* soPin = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(m_soPin.c_str()));
    const Pkcs11Status wiped = Pkcs11Call("C_InitToken", Functions()->C_InitToken, slot.id, soPin,
                                          static_cast<CK_ULONG>(m_soPin.size()), slot.info.label);
    if (!wiped.ok()) return Fail(wiped, ResultFor(wiped.rv));
    m_certificates.Reset();
    m_publicKeys.Reset();
    m_privateKeys.Reset();

    {
        Pkcs11Session officer;
        const Pkcs11Status opened = Pkcs11Session::Open(Functions(), slot.id, Pkcs11Session::Access::ReadWrite, officer);
        if (!opened.ok()) return Fail(opened, ResultFor(opened.rv));
        const Pkcs11Status login = officer.Login(CKU_SO, m_soPin);
        if (!login.ok()) return Fail(login, ResultFor(login.rv));
        auto* pin = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(userPin.c_str()));
        const Pkcs11Status set = Pkcs11Call("C_InitPIN", Functions()->C_InitPIN, officer.Handle(), pin,
                                            static_cast<CK_ULONG>(userPin.size()));
        if (!set.ok()) return Fail(set, ResultFor(set.rv));
    }

    if (!ownLabel) return 0;
    Pkcs11Session user;
    const int opened = OpenTokenSession(Pkcs11Session::Access::ReadWrite, &userPin, user, &ResultFor);
    if (opened != 0) return opened;
    const Pkcs11Status written = WriteOwnLabel(user, *ownLabel);
    if (!written.ok()) return Fail(written, ResultFor(written.rv));
    return 0;
}
