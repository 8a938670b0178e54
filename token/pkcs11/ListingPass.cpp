// SPDX-License-Identifier: Apache-2.0
// Keeping a rebuild's listing from call to call.
#include "token/pkcs11/ListingPass.h"

#include <utility>

namespace {

using Step = ListingPass::Step;

// The order of a rebuild: a step may follow an earlier one or go on with itself (an
// enumerator is called once per name); a second probe begins another run. The probe
// that ends an import command follows its imports: the rebuild after it may start from
// the import index.
bool Follows(Step previous, Step step) {
    if (previous == Step::Import) return step == Step::Info;
    if (step >= Step::Import || previous >= Step::Import) return false;
    if (step == previous) return step != Step::Info;
    return step > previous;
}

bool Take(std::optional<std::vector<std::string>>& kept, std::vector<std::string>& names) {
    if (!kept) return false;
    names = std::move(*kept);
    kept.reset();
    return true;
}

}  // namespace

PassNames PassNamesOf(const std::vector<ObjectEntry>& objects, bool withCertificates, bool loggedIn) {
    PassNames names;
    if (withCertificates) names.certificates = NamesOf(objects, CKO_CERTIFICATE);
    names.publicKeys = NamesOf(objects, CKO_PUBLIC_KEY);
    if (loggedIn) names.privateKeys = NamesOf(objects, CKO_PRIVATE_KEY);
    return names;
}

ListingPass::Step ListingPass::Enter(Step step) {
    const Step previous = m_last;
    m_last = step;
    const bool runWhole = m_run.certificates && m_run.publicKeys && m_run.privateKeys;
    if (step == Step::Certificates && previous == Step::PrivateKeys && runWhole) {
        m_session.Close();
        m_names = std::move(m_run);
        m_run = PassNames{};
        return previous;
    }
    if (!Follows(previous, step)) {
        Drop();
        return previous;
    }
    // Names are kept for the first call of their pass, right after the listing.
    if (!(step == Step::Certificates && previous == Step::Info)) m_names.certificates.reset();
    if (!(step == Step::Certificates || (step == Step::PublicKeys && previous == Step::Certificates)))
        m_names.publicKeys.reset();
    if (!(step == Step::Certificates || step == Step::PublicKeys ||
          (step == Step::PrivateKeys && previous != Step::PrivateKeys)))
        m_names.privateKeys.reset();
    return previous;
}

void ListingPass::Keep(Pkcs11Session session, const TokenSlot& slot, PassNames names) {
    m_session = std::move(session);
    m_slot = slot;
    m_names = std::move(names);
}

void ListingPass::Noted(const std::vector<std::string>& names) {
    switch (m_last) {
        case Step::Certificates:
            m_run = PassNames{};
            m_run.certificates = names;
            break;
        case Step::PublicKeys:
            m_run.publicKeys = names;
            break;
        case Step::PrivateKeys:
            m_run.privateKeys = names;
            break;
        default:
            break;
    }
}

bool ListingPass::TakeCertificates(std::vector<std::string>& names) { return Take(m_names.certificates, names); }

bool ListingPass::TakePublicKeys(std::vector<std::string>& names) { return Take(m_names.publicKeys, names); }

bool ListingPass::TakePrivateKeys(std::vector<std::string>& names) { return Take(m_names.privateKeys, names); }

bool ListingPass::TakeSession(Pkcs11Session& session, TokenSlot& slot) {
    if (!m_session.IsOpen()) return false;
    session = std::move(m_session);
    slot = m_slot;
    return true;
}

void ListingPass::Drop() {
    m_session.Close();
    m_slot = TokenSlot{};
    m_names = PassNames{};
    m_run = PassNames{};
}
