// TOKCMD_GET_INFO: is there a token, what is it called, in which slot. It runs every
// two seconds, so it stays cheap: the slot list, the token information, and one small
// search for the library's own label. A token whose own label cannot be read (no
// session, a failed search or read) is reported as failing, not shown under another
// name: 0 always comes with the label the token really has.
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
    Pkcs11Session session;
    const Pkcs11Status opened = Pkcs11Session::Open(Functions(), slot.id, Pkcs11Session::Access::ReadOnly, session);
    if (!opened.ok()) return Fail(opened, ResultFor(opened.rv));
    std::optional<std::string> own;
    const Pkcs11Status read = ReadOwnLabel(session, own);
    if (!read.ok()) return Fail(read, ResultFor(read.rv));
    if (own) label = *own;
    session.Close();

    ToPadded(CutDisplayName(LabelToDisplay(label), kLabelField), static_cast<unsigned char*>(labelBuffer),
             kLabelField);
    if (slotRecord != nullptr) *static_cast<signed char*>(slotRecord) = static_cast<signed char>(slot.position);
    return 0;
}
