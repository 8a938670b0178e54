// SPDX-License-Identifier: Apache-2.0
// The three enumerators' common step. A pass begins with ONE snapshot of the names and
// then hands them out one per call, so a whole pass costs O(N) module calls; after the
// end value the next call starts a new pass with a new snapshot. Objects that come or go
// during a pass show in the next one.
//
// The certificates' snapshot comes from one search over every token object the session
// sees, each object's class and label read in one call; the public keys are among them,
// so their pass, when it follows at once as in a rebuild, starts from that same listing
// (ListingPass.h). When the probe right before had to read the token for the own label,
// its listing serves the certificates too, and after an import command the import
// index's view of the token does (ImportIndex.h). While the library holds the user's
// login, that same listing sees the private keys, and their pass starts from it as well:
// a rebuild with the PIN is then one search, as one without. Otherwise private keys are
// listed in a session logged in with the PIN the call carries (the one the rebuild's
// listing opened, when it is still kept), only for the snapshot: logged out and closed
// right after.
//
// Results of a snapshot that fails (see Pkcs11Results.h): TOK_ERR_PIN_REFUSED when the
// token refuses the PIN (incorrect, locked, expired, invalid, wrong length, user PIN not
// initialised), so the caller forgets it; TOK_ERR_SESSION for every token, session or
// device failure, the token being gone included; TOK_ERR_END for the plain end of a
// pass, and at once for a blank token. While the library holds the user's login, the session is logged in
// already and the PIN the call carries is not checked again.
#include "token/pkcs11/Pkcs11Library.h"

#include <optional>
#include <utility>
#include <vector>

#include "token/pkcs11/ObjectNames.h"
#include "token/pkcs11/PinPolicy.h"
#include "token/pkcs11/Pkcs11Results.h"
#include "token/pkcs11/Pkcs11Session.h"

int Pkcs11Library::NextName(NameSnapshot& snapshot, NameLister list, const SecretText* pin, std::string& name,
                            int* owner) {
    if (!snapshot.InPass()) {
        std::vector<std::string> names;
        std::vector<int> owners;
        // Which certificate of its name a key belongs to is read only for the names
        // several certificates carry, remembered from the certificate pass.
        const auto listNames = [&] {
            const int listed = (this->*list)(pin, names);
            if (listed != 0) return listed;
            if (list == &Pkcs11Library::ListCertificates) {
                m_sharedNames = SharedNames(names);
                return 0;
            }
            const CK_OBJECT_CLASS keyClass = list == &Pkcs11Library::ListPrivateKeys ? CKO_PRIVATE_KEY : CKO_PUBLIC_KEY;
            return ListKeyOwners(keyClass, pin, names, owners);
        };
        // Names a listing under the held login kept need no login, so no guard either.
        const bool logsIn = pin != nullptr && !m_pass.HasPrivateKeys();
        const int listed = logsIn ? WithStoreGuard(kLoginBytes, listNames) : listNames();
        if (listed == TOK_ERR_NOT_FORMATTED) return TOK_ERR_END;  // a blank token holds nothing
        if (listed != 0) return listed;
        m_pass.Noted(names);
        snapshot.Begin(std::move(names), std::move(owners));
    }
    return snapshot.Next(name, owner) ? 0 : TOK_ERR_END;
}

int Pkcs11Library::ListingSession(Pkcs11Session& session, TokenSlot& slot) {
    if (m_pass.TakeSession(session, slot)) return 0;
    return OpenTokenSession(Pkcs11Session::Access::ReadOnly, nullptr, session, &EnumeratorResultFor, &slot);
}

int Pkcs11Library::ListCertificates(const SecretText*, std::vector<std::string>& names) {
    if (m_pass.TakeCertificates(names)) return 0;
    Pkcs11Session session;
    TokenSlot slot;
    const int opened = ListingSession(session, slot);
    if (opened != 0) return opened;
    std::vector<ObjectEntry> objects;
    const Pkcs11Status listed = ListObjects(session, std::nullopt, objects);
    if (!listed.ok()) return Fail(listed, EnumeratorResultFor(listed.rv));
    names = NamesOf(objects, CKO_CERTIFICATE);
    const bool loggedIn = UnderHeldLogin(session);
    m_pass.Keep(std::move(session), slot, PassNamesOf(objects, false, loggedIn));
    return 0;
}

int Pkcs11Library::ListPublicKeys(const SecretText*, std::vector<std::string>& names) {
    if (m_pass.TakePublicKeys(names)) return 0;
    Pkcs11Session session;
    TokenSlot slot;
    const int opened = ListingSession(session, slot);
    if (opened != 0) return opened;
    const Pkcs11Status listed = ListNames(session, CKO_PUBLIC_KEY, names);
    if (!listed.ok()) return Fail(listed, EnumeratorResultFor(listed.rv));
    m_pass.Keep(std::move(session), slot, PassNames{});
    return 0;
}

int Pkcs11Library::ListPrivateKeys(const SecretText* pin, std::vector<std::string>& names) {
    Pkcs11Session session;
    TokenSlot slot;
    const bool kept = m_pass.TakeSession(session, slot);
    // A rebuild right after a whole one keeps the names without a session.
    if (!kept && m_pass.HasPrivateKeys()) slot = m_pass.Slot();
    if (!kept && !m_pass.HasPrivateKeys()) {
        const int opened = OpenTokenSession(Pkcs11Session::Access::ReadOnly, pin, session, &EnumeratorResultFor);
        if (opened != 0) return opened;
    } else {
        if (!PinLengthAllowed(slot.info, pin->size()))
            return Fail(Pkcs11Fail("PIN length", CKR_PIN_LEN_RANGE), EnumeratorResultFor(CKR_PIN_LEN_RANGE));
        if (m_pass.TakePrivateKeys(names)) return 0;  // listed under the held login already
        const Pkcs11Status login = session.Login(CKU_USER, *pin);
        if (!login.ok()) return Fail(login, EnumeratorResultFor(login.rv));
    }
    const Pkcs11Status listed = ListNames(session, CKO_PRIVATE_KEY, names);
    session.Close();
    if (!listed.ok()) return Fail(listed, EnumeratorResultFor(listed.rv));
    return 0;
}
