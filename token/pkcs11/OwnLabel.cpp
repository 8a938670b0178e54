// SPDX-License-Identifier: Apache-2.0
// Reading and replacing the library's own label object.
#include "token/pkcs11/OwnLabel.h"

#include <string_view>
#include <vector>

#include "token/pkcs11/AttributeTemplate.h"
#include "token/pkcs11/Pkcs11Objects.h"

namespace {

Pkcs11Status FindOwnLabels(Pkcs11Session& session, std::vector<CK_OBJECT_HANDLE>& out) {
    AttributeTemplate match;
    match.Ulong(CKA_CLASS, CKO_DATA)
        .Bool(CKA_TOKEN, true)
        .Text(CKA_APPLICATION, kOwnLabelApplication)
        .Text(CKA_LABEL, kOwnLabelObjectLabel);
    return FindObjects(session, match, out);
}

}  // namespace

Pkcs11Status ReadOwnLabel(Pkcs11Session& session, std::optional<std::string>& utf8) {
    utf8.reset();
    std::vector<CK_OBJECT_HANDLE> found;
    const Pkcs11Status status = FindOwnLabels(session, found);
    if (!status.ok() || found.empty()) return status;
    std::string value;
    const Pkcs11Status read = ReadAttribute(session, found.front(), CKA_VALUE, value);
    // An object of that name without a value was not written here: no label of ours.
    if (read.rv == CKR_ATTRIBUTE_TYPE_INVALID) return {read.function, CKR_OK};
    if (!read.ok()) return read;
    utf8 = value;
    return read;
}

Pkcs11Status OwnLabelAmong(Pkcs11Session& session, const std::vector<ObjectEntry>& objects,
                           std::optional<std::string>& utf8) {
    utf8.reset();
    // Application and value together; a value longer than this is read again.
    constexpr std::size_t kValueBuffer = 128;
    const std::string_view application = kOwnLabelApplication;
    for (const ObjectEntry& object : objects) {
        if (object.objectClass != CKO_DATA || object.utf8Label != kOwnLabelObjectLabel) continue;
        std::vector<AttributeRead> reads = {{CKA_APPLICATION, application.size() + 1}, {CKA_VALUE, kValueBuffer}};
        const Pkcs11Status status = ReadAttributes(session, object.handle, reads);
        if (!status.ok()) return status;
        const std::vector<std::uint8_t>& found = reads[0].value;
        if (!reads[0].present ||
            std::string_view(reinterpret_cast<const char*>(found.data()), found.size()) != application)
            continue;
        // An object of that name without a value was not written here: no label of ours.
        if (reads[1].present) utf8 = std::string(reads[1].value.begin(), reads[1].value.end());
        return status;
    }
    return {"C_FindObjects", CKR_OK};
}

Pkcs11Status WriteOwnLabel(Pkcs11Session& session, const std::string& utf8) {
    std::vector<CK_OBJECT_HANDLE> older;
    const Pkcs11Status found = FindOwnLabels(session, older);
    if (!found.ok()) return found;
    AttributeTemplate object;
    object.Ulong(CKA_CLASS, CKO_DATA)
        .Bool(CKA_TOKEN, true)
        .Bool(CKA_PRIVATE, false)
        .Bool(CKA_MODIFIABLE, true)
        .Text(CKA_APPLICATION, kOwnLabelApplication)
        .Text(CKA_LABEL, kOwnLabelObjectLabel)
        .Text(CKA_VALUE, utf8);
    CK_OBJECT_HANDLE created = CK_INVALID_HANDLE;
    const Pkcs11Status status = CreateObject(session, object, created);
    if (!status.ok()) return status;
    // An older copy left next to the new one would make the label the reader finds a
    // matter of listing order: when one cannot be destroyed, the new label goes again.
    for (const CK_OBJECT_HANDLE handle : older) {
        const Pkcs11Status destroyed = DestroyObject(session, handle);
        if (destroyed.ok()) continue;
        (void)DestroyObject(session, created);
        return destroyed;
    }
    return status;
}
