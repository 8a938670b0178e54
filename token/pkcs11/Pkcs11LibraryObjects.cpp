// SPDX-License-Identifier: Apache-2.0
// Finding a certificate by the name the client shows (IdentityObjects.h) to view it, and
// deleting one identity: that certificate with its keys.
//
// Delete logs in with the PIN the call carries (a refused PIN destroys nothing), selects
// the identity the name and ordinal designate (IdentityObjects.h: the certificate the viewer would
// show for that name, and the keys that belong to it and to no other certificate) and
// destroys it private keys first, then public keys, and the certificate last. The
// certificate is the entry by which a person finds and deletes an identity, so if the
// token is pulled out half way it is still listed, and deleting it again finishes the
// job; a private key is never left behind without it. Another identity under the same
// name is not touched. A name that designates no
// certificate destroys nothing (TOK_ERR_NOT_FOUND). A write journal names the objects
// before the first goes, so a deletion cut short by a kill or a token pulled out is
// completed when the library next sees the token; one the token refuses ends there, with
// what it destroyed before the refusal, and its journal with it.
#include "token/pkcs11/Pkcs11Library.h"

#include <algorithm>

#include "token/pkcs11/CommandJournals.h"
#include "token/pkcs11/IdentityObjects.h"
#include "token/pkcs11/Pkcs11Objects.h"
#include "token/pkcs11/Pkcs11Results.h"
#include "token/pkcs11/Pkcs11Session.h"

int Pkcs11Library::ReadCertificateByName(std::string_view name, int ordinal, std::vector<std::uint8_t>& der) {
    Pkcs11Session session;
    const int opened = OpenTokenSession(Pkcs11Session::Access::ReadOnly, nullptr, session, &ResultFor);
    if (opened != 0) return opened;
    CK_OBJECT_HANDLE certificate = CK_INVALID_HANDLE;
    const Pkcs11Status found = FindCertificateNamed(session, name, ordinal, certificate, der);
    if (!found.ok()) return Fail(found, ResultFor(found.rv));
    if (certificate == CK_INVALID_HANDLE)
        return Fail("TokViewCertificate: no certificate of that name", TOK_ERR_NOT_FOUND);
    if (der.empty()) return Fail("TokViewCertificate: empty certificate", TOK_ERR_BAD_FILE);
    return 0;
}

int Pkcs11Library::DeleteByName(std::string_view name, int ordinal, const SecretText& pin) {
    if (pin.empty()) return Fail("TokDeleteCertificate: no PIN", TOK_ERR_PIN_REFUSED);
    Pkcs11Session session;
    TokenSlot slot;
    const int opened = OpenTokenSession(Pkcs11Session::Access::ReadWrite, &pin, session, &ResultFor, &slot);
    if (opened != 0) return opened;

    // A deletion of that name cut short before was just finished from the journal: that
    // was this request, and another identity of the name stays.
    if (SettledDeletionOf(name)) return 0;
    IdentityObjects identity;
    const Pkcs11Status selected = SelectIdentity(session, name, ordinal, identity);
    if (!selected.ok()) return Fail(selected, ResultFor(selected.rv));
    if (!identity.Found()) return Fail("TokDeleteCertificate: no certificate of that name", TOK_ERR_NOT_FOUND);
    const int begun = BeginDeletionJournal(session, slot, identity);
    if (begun != 0) return begun;
    const JournalToken token = JournalTokenOf(slot.info);
    for (const CK_OBJECT_HANDLE object : identity.DestroyOrder()) {
        const Pkcs11Status destroyed = DestroyObject(session, object);
        if (!destroyed.ok()) return RefuseJournalled(token, destroyed, ResultFor(destroyed.rv));
    }
    return EndJournal(token);
}

int Pkcs11Library::ListKeyOwners(CK_OBJECT_CLASS keyClass, const SecretText* pin, const std::vector<std::string>& names,
                                 std::vector<int>& owners) {
    owners.assign(names.size(), -1);
    std::vector<std::string> shared;
    for (const std::string& name : names) {
        // The names come in byte order, so each shared one once.
        if (std::binary_search(m_sharedNames.begin(), m_sharedNames.end(), name) &&
            (shared.empty() || shared.back() != name))
            shared.push_back(name);
    }
    if (shared.empty()) return 0;  // no name several certificates carry: nothing to read
    Pkcs11Session session;
    const int opened = OpenTokenSession(Pkcs11Session::Access::ReadOnly, nullptr, session, &EnumeratorResultFor);
    if (opened != 0) return opened;
    if (keyClass == CKO_PRIVATE_KEY && !session.UserLoggedIn()) {
        if (pin == nullptr) return 0;
        const Pkcs11Status login = session.Login(CKU_USER, *pin);
        if (!login.ok()) return Fail(login, EnumeratorResultFor(login.rv));
    }
    std::vector<std::vector<int>> ofNames;
    const Pkcs11Status read = KeyOwnersNamed(session, shared, keyClass, ofNames);
    if (!read.ok()) return Fail(read, EnumeratorResultFor(read.rv));
    for (std::size_t n = 0; n < shared.size(); ++n) {
        // The keys of one name show alike, so which of them takes which owner does not matter.
        std::size_t next = 0;
        for (std::size_t i = 0; i < names.size() && next < ofNames[n].size(); ++i) {
            if (names[i] == shared[n]) owners[i] = ofNames[n][next++];
        }
    }
    return 0;
}

std::vector<std::string> Pkcs11Library::SharedNames(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::vector<std::string> shared;
    for (std::size_t i = 1; i < names.size(); ++i) {
        if (names[i] == names[i - 1] && (shared.empty() || shared.back() != names[i])) shared.push_back(names[i]);
    }
    return shared;
}
