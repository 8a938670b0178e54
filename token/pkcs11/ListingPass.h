// SPDX-License-Identifier: Apache-2.0
// What a rebuild's listing carries from one library call to the next. A rebuild asks in
// a fixed order with no other call in between: the token's information (the probe), the
// certificates, the public keys and, with a PIN, the private keys. The first listing of
// such a run (the probe's, when it has to look for the own label, else the certificate
// pass's) searches every token object once and reads each object in one call, so it
// gives the names of the certificates and of the public keys together; the passes that
// follow start from those names. When the user is logged in already (the login the
// library holds for the client), that listing sees the private keys too, and the
// private-key pass starts from their names as well; otherwise it logs in on the session
// that listing opened instead of finding the token and opening another.
//
// An import command (its files one call each, then its probe) has read the token
// already: when the probe follows the imports at once and needs no listing of its own,
// the import index (ImportIndex.h) stands for that first listing, with its session. The
// rebuild then shows the token as the index read it at the command's start plus the
// library's own writes; what another program writes during the command shows at the
// next rebuild, as what one writes after a rebuild does.
//
// Every entry point of the library enters its step first. A step out of that order, or
// a call of any other kind (a command, a view, a second probe), drops what is kept and
// closes the session, so nothing read here serves a later run: each run reads the token
// again. The one exception is a rebuild that begins right as a whole one (through the
// private keys) ends, with no call between them (the refresh after a login asks for
// two so): nothing can have changed the token in between, and it takes the names the
// run before gave out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "token/pkcs11/ObjectNames.h"
#include "token/pkcs11/Pkcs11Session.h"
#include "token/pkcs11/TokenSlot.h"

// The names one listing gives the passes to come; a pass given none lists for itself.
struct PassNames {
    std::optional<std::vector<std::string>> certificates;
    std::optional<std::vector<std::string>> publicKeys;
    // Only from a listing made while the user was logged in: without the login a token
    // shows no private key, or not all of them.
    std::optional<std::vector<std::string>> privateKeys;
};

// What a listing of every object gives the passes to come: the certificates' names when
// their pass has not begun (withCertificates), the public keys', and the private keys'
// when the user was logged in as it listed.
[[nodiscard]] PassNames PassNamesOf(const std::vector<ObjectEntry>& objects, bool withCertificates, bool loggedIn);

class ListingPass {
public:
    enum class Step { Info, Certificates, PublicKeys, PrivateKeys, Import, Other };

    // Keeps what the run has kept when step follows the steps before in the rebuild's
    // order (a probe follows imports too); drops it otherwise. Names kept for a pass last
    // only until that pass begins. Gives the step entered before this one.
    Step Enter(Step step);
    // Keeps the session and slot of a listing, and names for the passes to come (none
    // for a pass that has begun already).
    void Keep(Pkcs11Session session, const TokenSlot& slot, PassNames names);
    // The names kept for the pass now beginning; false when none are.
    [[nodiscard]] bool TakeCertificates(std::vector<std::string>& names);
    [[nodiscard]] bool TakePublicKeys(std::vector<std::string>& names);
    [[nodiscard]] bool TakePrivateKeys(std::vector<std::string>& names);
    // Whether private-key names are kept for the pass now beginning.
    [[nodiscard]] bool HasPrivateKeys() const { return m_names.privateKeys.has_value(); }
    // Notes the names the pass now beginning gives out, for a rebuild that follows at once.
    void Noted(const std::vector<std::string>& names);
    // The slot of the last listing kept, whether or not its session is.
    [[nodiscard]] const TokenSlot& Slot() const { return m_slot; }
    // Hands over the session kept and its slot; false when none is.
    [[nodiscard]] bool TakeSession(Pkcs11Session& session, TokenSlot& slot);
    // Closes the session and forgets every name kept.
    void Drop();

private:
    Step m_last = Step::Other;
    Pkcs11Session m_session;
    TokenSlot m_slot;
    PassNames m_names;
    PassNames m_run;  // the names each pass of this run gave out
};
