// SPDX-License-Identifier: Apache-2.0
// What a rebuild's listing carries from one library call to the next. A rebuild asks in
// a fixed order with no other call in between: the token's information (the probe), the
// certificates, the public keys and, with a PIN, the private keys. The first listing of
// such a run (the probe's, when it has to look for the own label, else the certificate
// pass's) searches every token object once and reads each object in one call, so it
// gives the names of the certificates and of the public keys together; the passes that
// follow start from those names, and the private-key pass logs in on the session that
// listing opened instead of finding the token and opening another.
//
// Every entry point of the library enters its step first. A step out of that order, or
// a call of any other kind (a command, a view, a second probe), drops what is kept and
// closes the session, so nothing read here serves a later run: each run reads the token
// again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "token/pkcs11/Pkcs11Session.h"
#include "token/pkcs11/TokenSlot.h"

class ListingPass {
public:
    enum class Step { Info, Certificates, PublicKeys, PrivateKeys, Import, Other };

    // Keeps what the run has kept when step follows the steps before in the rebuild's
    // order; drops it otherwise. Names kept for a pass last only until that pass begins.
    void Enter(Step step);
    // Keeps the session and slot of a listing, and names for the passes to come (none
    // for a pass that has begun already).
    void Keep(Pkcs11Session session, const TokenSlot& slot, std::optional<std::vector<std::string>> certificates,
              std::optional<std::vector<std::string>> publicKeys);
    // The names kept for the pass now beginning; false when none are.
    [[nodiscard]] bool TakeCertificates(std::vector<std::string>& names);
    [[nodiscard]] bool TakePublicKeys(std::vector<std::string>& names);
    // Hands over the session kept and its slot; false when none is.
    [[nodiscard]] bool TakeSession(Pkcs11Session& session, TokenSlot& slot);
    // Closes the session and forgets every name kept.
    void Drop();

private:
    Step m_last = Step::Other;
    Pkcs11Session m_session;
    TokenSlot m_slot;
    std::optional<std::vector<std::string>> m_certificates;
    std::optional<std::vector<std::string>> m_publicKeys;
};
