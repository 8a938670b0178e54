// SPDX-License-Identifier: Apache-2.0
// Keeping a rebuild's listing from call to call.
#include "token/pkcs11/ListingPass.h"

#include <utility>

namespace {

using Step = ListingPass::Step;

// The order of a rebuild: a step may follow an earlier one or go on with itself (an
// enumerator is called once per name); a second probe begins another run.
bool Follows(Step previous, Step step) {
    if (step >= Step::Import || previous >= Step::Import) return false;
    if (step == previous) return step != Step::Info;
    return step > previous;
}

}  // namespace

void ListingPass::Enter(Step step) {
    const Step previous = m_last;
    m_last = step;
    if (!Follows(previous, step)) {
        Drop();
        return;
    }
    // Names are kept for the first call of their pass, right after the listing.
    if (!(step == Step::Certificates && previous == Step::Info)) m_certificates.reset();
    if (!(step == Step::Certificates || (step == Step::PublicKeys && previous == Step::Certificates)))
        m_publicKeys.reset();
}

void ListingPass::Keep(Pkcs11Session session, const TokenSlot& slot,
                       std::optional<std::vector<std::string>> certificates,
                       std::optional<std::vector<std::string>> publicKeys) {
    m_session = std::move(session);
    m_slot = slot;
    m_certificates = std::move(certificates);
    m_publicKeys = std::move(publicKeys);
}

bool ListingPass::TakeCertificates(std::vector<std::string>& names) {
    if (!m_certificates) return false;
    names = std::move(*m_certificates);
    m_certificates.reset();
    return true;
}

bool ListingPass::TakePublicKeys(std::vector<std::string>& names) {
    if (!m_publicKeys) return false;
    names = std::move(*m_publicKeys);
    m_publicKeys.reset();
    return true;
}

bool ListingPass::TakeSession(Pkcs11Session& session, TokenSlot& slot) {
    if (!m_session.IsOpen()) return false;
    session = std::move(m_session);
    slot = m_slot;
    return true;
}

void ListingPass::Drop() {
    m_session.Close();
    m_slot = TokenSlot{};
    m_certificates.reset();
    m_publicKeys.reset();
}
