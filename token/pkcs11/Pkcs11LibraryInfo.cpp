// SPDX-License-Identifier: Apache-2.0
// TOKCMD_GET_INFO: is there a token, what is it called, in which slot. It runs every
// two seconds, so it stays cheap: the slot list and the token information, and the
// library's own label only when none is kept for this token (OwnLabelCache.h: the first
// probe, another token or slot, a token back after it was missing, or after a relabel, a
// format or a failed call); that first read also finishes the token's write journal,
// before the token is listed. A token whose own label cannot be read (no session, a
// failed search or read) is reported as failing, not shown under another name: 0 always
// comes with the token's label as this library last read or wrote it. A blank token is
// present under the label it reports (often none), so that it can be formatted. A token
// other than the one the held login is for ends that login.
//
// When it has to read the own label, the probe lists the token once (every object's
// class and label, ListObjects) and finds the label object among them: a search costs
// as much as that listing on a module that reads every object for each search, and the
// listing gives the rebuild that follows such a probe (at start-up, when the token is
// back) its certificates and public keys, and under the held login its private keys,
// without reading the token again (ListingPass.h). The probe that ends an import
// command, right after its imports and knowing the own label already, gives the rebuild
// the import index's view of the token instead (ImportIndex.h), when the index was read
// from this same token (slot and serial number) and under the login now held or with no
// login as now: the token as it was read at the command's start, with the library's
// own writes.
#include "token/pkcs11/Pkcs11Library.h"

#include <optional>
#include <utility>
#include <vector>

#include "token/pkcs11/LabelText.h"
#include "token/pkcs11/ObjectNames.h"
#include "token/pkcs11/OwnLabel.h"
#include "token/pkcs11/PaddedText.h"
#include "token/pkcs11/Pkcs11Results.h"
#include "token/pkcs11/Pkcs11Session.h"

namespace {

constexpr std::size_t kLabelField = 32;  // CK_TOKEN_INFO.label, and the caller's buffer

}  // namespace

int Pkcs11Library::ReadTokenForOwnLabel(const TokenSlot& slot, std::optional<std::string>& own) {
    Pkcs11Session session;
    const Pkcs11Status opened = Pkcs11Session::Open(Functions(), slot.id, Pkcs11Session::Access::ReadOnly, session);
    if (!opened.ok()) return Fail(opened, ResultFor(opened.rv));
    std::vector<ObjectEntry> objects;
    Pkcs11Status read = ListObjects(session, std::nullopt, objects);
    if (read.ok()) read = OwnLabelAmong(session, objects, own);
    if (read.ok()) {
        const bool loggedIn = UnderHeldLogin(session);
        m_pass.Keep(std::move(session), slot, PassNamesOf(objects, true, loggedIn));
        return 0;
    }
    if (IsTokenFailure(read.rv)) return Fail(read, ResultFor(read.rv));
    // An object the listing could not read (a module's own refusal, not the token
    // failing) is no reason to call the token absent: the label object alone is looked for.
    read = ReadOwnLabel(session, own);
    if (!read.ok()) return Fail(read, ResultFor(read.rv));
    return 0;
}

void Pkcs11Library::ReuseImportIndex(const TokenSlot& slot) {
    if (!m_importIndex.LoadedFor(slot, m_held.Holds())) return;
    Pkcs11Session session;
    std::vector<ObjectEntry> objects;
    m_importIndex.HandOver(session, objects);
    const bool loggedIn = UnderHeldLogin(session);
    m_pass.Keep(std::move(session), slot, PassNamesOf(objects, true, loggedIn));
}

int Pkcs11Library::GetInfo(void* labelBuffer, int labelLength, void* slotRecord) {
    if (labelBuffer == nullptr || labelLength < static_cast<int>(kLabelField))
        return Fail("TOKCMD_GET_INFO: bad arguments", TOK_ERR_BAD_ARGUMENT);
    TokenSlot slot;
    const Pkcs11Status located = Locate(slot);
    if (!located.ok()) return ResultFor(located.rv);
    m_held.KeepOnlyFor(slot);

    std::string label = FromPadded(slot.info.label, sizeof slot.info.label);
    std::optional<std::string> own;
    if (!slot.Initialised()) {
        m_ownLabel.Forget();  // a blank token holds no object, and opens no session on some modules
    } else if (!m_ownLabel.Find(slot, own)) {
        m_ownLabel.Forget();  // another token, or one not read yet: nothing kept may stay
        // First sight of this token: what a command cut short on it left is finished
        // now, as far as it can be without a PIN (Pkcs11LibraryJournal.cpp), so the
        // listing below is the one the rebuild shows.
        (void)SettleJournal(slot, false);
        const int read = ReadTokenForOwnLabel(slot, own);
        if (read != 0) return read;
        m_ownLabel.Store(slot, own);
    } else {
        ReuseImportIndex(slot);
    }
    if (own) label = *own;

    ToPadded(CutDisplayName(LabelToDisplay(label), kLabelField), static_cast<unsigned char*>(labelBuffer), kLabelField);
    if (slotRecord != nullptr) *static_cast<signed char*>(slotRecord) = static_cast<signed char>(slot.position);
    return 0;
}
