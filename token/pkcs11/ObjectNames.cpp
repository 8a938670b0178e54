// Listing object names and finding objects by name.
#include "token/pkcs11/ObjectNames.h"

#include <algorithm>

#include "token/pkcs11/AttributeTemplate.h"
#include "token/pkcs11/LabelText.h"
#include "token/pkcs11/Pkcs11Objects.h"

namespace {

struct Labelled {
    NamedObject object;
    std::string shown;  // the whole label as shown, before any cut
};

// An object without CKA_LABEL has the empty label.
Pkcs11Status ReadLabel(Pkcs11Session& session, CK_OBJECT_HANDLE object, std::string& utf8) {
    const Pkcs11Status status = ReadAttribute(session, object, CKA_LABEL, utf8);
    if (status.rv == CKR_ATTRIBUTE_TYPE_INVALID) return {status.function, CKR_OK};
    return status;
}

Pkcs11Status ListLabelled(Pkcs11Session& session, CK_OBJECT_CLASS objectClass, std::vector<Labelled>& out) {
    AttributeTemplate match;
    match.Ulong(CKA_CLASS, objectClass).Bool(CKA_TOKEN, true);
    std::vector<CK_OBJECT_HANDLE> handles;
    const Pkcs11Status status = FindObjects(session, match, handles);
    if (!status.ok()) return status;
    for (const CK_OBJECT_HANDLE handle : handles) {
        std::string label;
        const Pkcs11Status read = ReadLabel(session, handle, label);
        if (!read.ok()) return read;
        out.push_back({{handle, objectClass}, LabelToDisplay(label)});
    }
    return status;
}

}  // namespace

std::string NameOf(std::string_view utf8Label) { return CutDisplayName(LabelToDisplay(utf8Label), kNameLimit); }

Pkcs11Status ListNames(Pkcs11Session& session, CK_OBJECT_CLASS objectClass, std::vector<std::string>& names) {
    names.clear();
    std::vector<Labelled> objects;
    const Pkcs11Status status = ListLabelled(session, objectClass, objects);
    if (!status.ok()) return status;
    for (const Labelled& object : objects) names.push_back(CutDisplayName(object.shown, kNameLimit));
    std::sort(names.begin(), names.end());
    return status;
}

Pkcs11Status FindByName(Pkcs11Session& session, const std::vector<CK_OBJECT_CLASS>& classes, std::string_view name,
                        NameMatch& out) {
    out = {};
    std::vector<Labelled> objects;
    for (const CK_OBJECT_CLASS objectClass : classes) {
        const Pkcs11Status status = ListLabelled(session, objectClass, objects);
        if (!status.ok()) return status;
    }
    for (const Labelled& object : objects) {
        if (object.shown == name) out.objects.push_back(object.object);
    }
    if (!out.objects.empty()) return {"C_FindObjects", CKR_OK};
    for (const Labelled& object : objects) {
        if (object.shown.size() <= kNameLimit || CutDisplayName(object.shown, kNameLimit) != name) continue;
        out.objects.push_back(object.object);
    }
    return {"C_FindObjects", CKR_OK};
}
