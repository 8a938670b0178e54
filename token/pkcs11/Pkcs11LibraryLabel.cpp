// SPDX-License-Identifier: Apache-2.0
// TOKCMD_SET_LABEL: the token's name, kept in the library's own label object
// (OwnLabel.h), written with the user's authority. An empty PIN, a refused one or a
// label longer than 31 characters changes nothing; an empty label is a label.
#include "token/pkcs11/Pkcs11Library.h"

#include "token/pkcs11/LabelText.h"
#include "token/pkcs11/OwnLabel.h"
#include "token/pkcs11/Pkcs11Results.h"
#include "token/pkcs11/Pkcs11Session.h"

namespace {

constexpr std::size_t kMaxLabel = 31;  // the 32-byte label field less the caller's terminator

}  // namespace

int Pkcs11Library::SetLabel(std::string_view label, const SecretText& pin) {
    if (label.size() > kMaxLabel) return Fail("TOKCMD_SET_LABEL: label too long", TOK_ERR_BAD_ARGUMENT);
    if (pin.empty()) return Fail("TOKCMD_SET_LABEL: no PIN", TOK_ERR_PIN_REFUSED);
    // The next probe reads the label again, whether this write succeeds, fails half way
    // or never reaches the token.
    m_ownLabel.Forget();
    Pkcs11Session session;
    const int opened = OpenTokenSession(Pkcs11Session::Access::ReadWrite, &pin, session, &ResultFor);
    if (opened != 0) return opened;
    const Pkcs11Status written = WriteOwnLabel(session, DisplayToLabel(label));
    if (!written.ok()) return Fail(written, ResultFor(written.rv));
    return 0;
}
