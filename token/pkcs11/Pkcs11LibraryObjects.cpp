// SPDX-License-Identifier: Apache-2.0
// Finding a certificate by the name the client shows (IdentityObjects.h) to view it, and
// deleting one identity: that certificate with its keys.
//
// Delete logs in with the PIN the call carries (a refused PIN destroys nothing), selects
// the identity the name designates (IdentityObjects.h: the certificate the viewer would
// show for that name, and the keys that belong to it and to no other certificate) and
// destroys it private keys first, then public keys, and the certificate last. The
// certificate is the entry by which a person finds and deletes an identity, so if the
// token is pulled out half way it is still listed, and deleting it again finishes the
// job; a private key is never left behind without it. Another identity under the same
// name is not touched: deleting that name again deletes it. A name that designates no
// certificate destroys nothing (TOK_ERR_NOT_FOUND). A write journal names the objects
// before the first goes, so a deletion cut short is completed when the library next sees
// the token.
#include "token/pkcs11/Pkcs11Library.h"

#include "token/pkcs11/CommandJournals.h"
#include "token/pkcs11/IdentityObjects.h"
#include "token/pkcs11/Pkcs11Objects.h"
#include "token/pkcs11/Pkcs11Results.h"
#include "token/pkcs11/Pkcs11Session.h"

int Pkcs11Library::ReadCertificateByName(std::string_view name, std::vector<std::uint8_t>& der) {
    Pkcs11Session session;
    const int opened = OpenTokenSession(Pkcs11Session::Access::ReadOnly, nullptr, session, &ResultFor);
    if (opened != 0) return opened;
    CK_OBJECT_HANDLE certificate = CK_INVALID_HANDLE;
    const Pkcs11Status found = FindCertificateNamed(session, name, certificate, der);
    if (!found.ok()) return Fail(found, ResultFor(found.rv));
    if (certificate == CK_INVALID_HANDLE)
        return Fail("TokViewCertificate: no certificate of that name", TOK_ERR_NOT_FOUND);
    if (der.empty()) return Fail("TokViewCertificate: empty certificate", TOK_ERR_BAD_FILE);
    return 0;
}

int Pkcs11Library::DeleteByName(std::string_view name, const SecretText& pin) {
    if (pin.empty()) return Fail("TokDeleteCertificate: no PIN", TOK_ERR_PIN_REFUSED);
    Pkcs11Session session;
    TokenSlot slot;
    const int opened = OpenTokenSession(Pkcs11Session::Access::ReadWrite, &pin, session, &ResultFor, &slot);
    if (opened != 0) return opened;

    // A deletion of that name cut short before was just finished from the journal: that
    // was this request, and another identity of the name stays.
    if (SettledDeletionOf(name)) return 0;
    IdentityObjects identity;
    const Pkcs11Status selected = SelectIdentity(session, name, identity);
    if (!selected.ok()) return Fail(selected, ResultFor(selected.rv));
    if (!identity.Found()) return Fail("TokDeleteCertificate: no certificate of that name", TOK_ERR_NOT_FOUND);
    const int begun = BeginDeletionJournal(session, slot, identity);
    if (begun != 0) return begun;
    for (const CK_OBJECT_HANDLE object : identity.DestroyOrder()) {
        const Pkcs11Status destroyed = DestroyObject(session, object);
        if (!destroyed.ok()) return Fail(destroyed, ResultFor(destroyed.rv));
    }
    return EndJournal(JournalTokenOf(slot.info));
}
