// TOKCMD_GET_INFO: is there a token, what is it called, in which slot. It runs every
// two seconds, so it stays cheap: the slot list and the token information, and the
// library's own label only when none is kept for this token (OwnLabelCache.h: the first
// probe, another token or slot, a token back after it was missing, or after a relabel, a
// format or a failed call). A token whose own label cannot be read (no session, a failed
// search or read) is reported as failing, not shown under another name: 0 always comes
// with the token's label as this library last read or wrote it.
#include "token/pkcs11/Pkcs11Library.h"

#include <optional>

#include "token/pkcs11/LabelText.h"
#include "token/pkcs11/OwnLabel.h"
#include "token/pkcs11/PaddedText.h"
#include "token/pkcs11/Pkcs11Results.h"
#include "token/pkcs11/Pkcs11Session.h"

namespace {

constexpr std::size_t kLabelField = 32;  // CK_TOKEN_INFO.label, and the caller's buffer

}  // namespace

int Pkcs11Library::GetInfo(void* labelBuffer, int labelLength, void* slotRecord) {
    if (labelBuffer == nullptr || labelLength < static_cast<int>(kLabelField))
        return Fail("TOKCMD_GET_INFO: bad arguments", TOK_ERR_BAD_ARGUMENT);
    TokenSlot slot;
    const Pkcs11Status located = Locate(slot);
    if (!located.ok()) return ResultFor(located.rv);

    std::string label = FromPadded(slot.info.label, sizeof slot.info.label);
    std::optional<std::string> own;
    if (!m_ownLabel.Find(slot, own)) {
        m_ownLabel.Forget();  // another token, or one not read yet: nothing kept may stay
        Pkcs11Session session;
        const Pkcs11Status opened = Pkcs11Session::Open(Functions(), slot.id, Pkcs11Session::Access::ReadOnly, session);
        if (!opened.ok()) return Fail(opened, ResultFor(opened.rv));
        const Pkcs11Status read = ReadOwnLabel(session, own);
        if (!read.ok()) return Fail(read, ResultFor(read.rv));
        session.Close();
        m_ownLabel.Store(slot, own);
    }
    if (own) label = *own;

    ToPadded(CutDisplayName(LabelToDisplay(label), kLabelField), static_cast<unsigned char*>(labelBuffer),
             kLabelField);
    if (slotRecord != nullptr) *static_cast<signed char*>(slotRecord) = static_cast<signed char>(slot.position);
    return 0;
}
