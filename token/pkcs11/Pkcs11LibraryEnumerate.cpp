// The three enumerators' common step. A pass begins with ONE snapshot of the names
// (one search, one label read per object) and then hands them out one per call, so a
// whole pass costs O(N) module calls; after the end value the next call starts a new
// pass with a new snapshot. Objects that come or go during a pass show in the next one.
//
// Private keys are listed in a session logged in with the PIN the call carries, only
// for the snapshot: logged out and closed right after. Results of a snapshot that
// fails (see Pkcs11Results.h): TOK_ERR_PIN_REFUSED when the token refuses the PIN
// (incorrect, locked, expired, invalid, wrong length, user PIN not initialised), so the
// caller forgets it; TOK_ERR_SESSION for every token, session or device failure, the
// token being gone included; TOK_ERR_END for the plain end of a pass.
#include "token/pkcs11/Pkcs11Library.h"

#include <vector>

#include "token/pkcs11/ObjectNames.h"
#include "token/pkcs11/Pkcs11Results.h"
#include "token/pkcs11/Pkcs11Session.h"

int Pkcs11Library::NextName(NameSnapshot& snapshot, CK_OBJECT_CLASS objectClass, const SecretText* pin,
                            std::string& name) {
    if (!snapshot.InPass()) {
        Pkcs11Session session;
        const int opened = OpenTokenSession(Pkcs11Session::Access::ReadOnly, pin, session, &EnumeratorResultFor);
        if (opened != 0) return opened;
        std::vector<std::string> names;
        const Pkcs11Status listed = ListNames(session, objectClass, names);
        session.Close();
        if (!listed.ok()) return Fail(listed, EnumeratorResultFor(listed.rv));
        snapshot.Begin(std::move(names));
    }
    return snapshot.Next(name) ? 0 : TOK_ERR_END;
}
