// SPDX-License-Identifier: Apache-2.0
// TOKCMD_INITIALIZE: formatting the token. Every object goes, the token keeps its label
// (CK_TOKEN_INFO's, and the library's own label object, which is written again), and
// the user PIN becomes the one the call carries.
//
// Order: everything that can be refused without harm is checked first (the new PIN's
// length against the token's bounds, that an SO PIN is configured at all, and that the
// token does not report its SO PIN locked or at its final try: that last try is never
// spent on a PIN the person did not type), then C_InitToken, which refuses a wrong SO PIN
// before wiping anything; then the SO logs in and sets the user PIN (C_InitToken leaves
// it unset), and the user logs in with it to write the label back. That login is held
// for the client, which now caches the new PIN.
//
// A blank token is formatted too: C_InitToken sets its SO PIN instead of checking it, so
// its SO PIN flags mean nothing (SoftHSM2's blank slot reports CKF_SO_PIN_LOCKED); it has
// no own label, and a blank token that reports no label of its own is called "Keldar".
#include <algorithm>
#include <optional>
#include <utility>

#include "token/pkcs11/OwnLabel.h"
#include "token/pkcs11/PaddedText.h"
#include "token/pkcs11/PinPolicy.h"
#include "token/pkcs11/Pkcs11Library.h"
#include "token/pkcs11/Pkcs11Results.h"
#include "token/pkcs11/Pkcs11Session.h"

namespace {

constexpr char kBlankTokenLabel[] = "Keldar";
constexpr std::size_t kLabelField = sizeof(CK_TOKEN_INFO::label);

int SoPinStateResult(const TokenSlot& slot) {
    if (!slot.Initialised()) return 0;
    if ((slot.info.flags & CKF_SO_PIN_LOCKED) != 0) return TOK_ERR_SO_PIN_LOCKED;
    if ((slot.info.flags & CKF_SO_PIN_FINAL_TRY) != 0) return TOK_ERR_SO_PIN_FINAL_TRY;
    return 0;
}

void LabelAfterFormat(const TokenSlot& slot, CK_UTF8CHAR (&label)[kLabelField]) {
    std::copy(std::begin(slot.info.label), std::end(slot.info.label), std::begin(label));
    if (FromPadded(label, kLabelField).empty()) ToPadded(kBlankTokenLabel, label, kLabelField);
}

}  // namespace

int Pkcs11Library::Initialize(const SecretText& userPin) {
    // The wipe takes the own label object with it and the label is written anew: the next
    // probe reads it again, however far this call gets. The held login goes too.
    m_ownLabel.Forget();
    m_held.Release();
    TokenSlot slot;
    std::optional<std::string> ownLabel;
    const int checked = PrepareFormat(userPin, slot, ownLabel);
    if (checked != 0) return checked;

    // C_InitToken refuses while any session of this process is open on the slot.
    (void)Pkcs11Call("C_CloseAllSessions", Functions()->C_CloseAllSessions, slot.id);
    CK_UTF8CHAR label[kLabelField];
    LabelAfterFormat(slot, label);
    auto* soPin = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(m_soPin.c_str()));
    const Pkcs11Status wiped = Pkcs11Call("C_InitToken", Functions()->C_InitToken, slot.id, soPin,
                                          static_cast<CK_ULONG>(m_soPin.size()), label);
    if (!wiped.ok()) return Fail(wiped, ResultFor(wiped.rv));
    m_certificates.Reset();
    m_publicKeys.Reset();
    m_privateKeys.Reset();

    const int pinSet = SetUserPinAfterFormat(slot, userPin);
    if (pinSet != 0) return pinSet;
    return LoginAfterFormat(userPin, ownLabel);
}

int Pkcs11Library::PrepareFormat(const SecretText& userPin, TokenSlot& slot, std::optional<std::string>& ownLabel) {
    const Pkcs11Status located = Locate(slot);
    if (!located.ok()) return ResultFor(located.rv);
    if (!PinLengthAllowed(slot.info, userPin.size())) return Fail("TOKCMD_INITIALIZE: PIN length", TOK_ERR_PIN_LEN);
    if (m_soPin.empty()) return Fail("TOKCMD_INITIALIZE: no SO PIN configured", TOK_ERR_NO_SO_PIN);
    const int soState = SoPinStateResult(slot);
    if (soState != 0) return Fail("TOKCMD_INITIALIZE: the SO PIN is locked or at its final try", soState);
    if (!slot.Initialised()) return 0;
    Pkcs11Session reader;
    const Pkcs11Status opened = Pkcs11Session::Open(Functions(), slot.id, Pkcs11Session::Access::ReadOnly, reader);
    if (!opened.ok()) return Fail(opened, ResultFor(opened.rv));
    const Pkcs11Status read = ReadOwnLabel(reader, ownLabel);
    if (!read.ok()) return Fail(read, ResultFor(read.rv));
    return 0;
}

int Pkcs11Library::SetUserPinAfterFormat(const TokenSlot& slot, const SecretText& userPin) {
    Pkcs11Session officer;
    const Pkcs11Status opened = Pkcs11Session::Open(Functions(), slot.id, Pkcs11Session::Access::ReadWrite, officer);
    if (!opened.ok()) return Fail(opened, ResultFor(opened.rv));
    const Pkcs11Status login = officer.Login(CKU_SO, m_soPin);
    if (!login.ok()) return Fail(login, ResultFor(login.rv));
    auto* pin = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(userPin.c_str()));
    const Pkcs11Status set =
        Pkcs11Call("C_InitPIN", Functions()->C_InitPIN, officer.Handle(), pin, static_cast<CK_ULONG>(userPin.size()));
    if (!set.ok()) return Fail(set, ResultFor(set.rv));
    return 0;
}

int Pkcs11Library::LoginAfterFormat(const SecretText& userPin, const std::optional<std::string>& ownLabel) {
    Pkcs11Session user;
    TokenSlot slot;  // read again: a blank token has a serial number only once formatted
    const int opened = OpenTokenSession(Pkcs11Session::Access::ReadWrite, &userPin, user, &ResultFor, &slot);
    // The token is formatted; without a label to write back, a login it refuses now
    // only leaves the client without a held login.
    if (opened != 0) return ownLabel ? opened : 0;
    if (ownLabel) {
        const Pkcs11Status written = WriteOwnLabel(user, *ownLabel);
        if (!written.ok()) return Fail(written, ResultFor(written.rv));
    }
    m_held.Hold(std::move(user), slot);
    return 0;
}
