// SPDX-License-Identifier: Apache-2.0
// Listing object names and finding objects by name.
#include "token/pkcs11/ObjectNames.h"

#include <algorithm>
#include <cstring>

#include "token/pkcs11/AttributeTemplate.h"
#include "token/pkcs11/LabelText.h"
#include "token/pkcs11/Pkcs11Objects.h"

namespace {

// Class and label of one object. A search by class tells the class of what it finds
// even when the object will not say it; otherwise such an object is not classified.
Pkcs11Status ReadEntry(Pkcs11Session& session, CK_OBJECT_HANDLE handle, std::optional<CK_OBJECT_CLASS> searched,
                       ObjectEntry& entry, bool& classified) {
    // Class and label come back from one call; kLabelBuffer is only the first size offered for the
    // label.
    std::vector<AttributeRead> reads = {{CKA_CLASS, sizeof(CK_OBJECT_CLASS)}, {CKA_LABEL, kLabelBuffer}};
    const Pkcs11Status status = ReadAttributes(session, handle, reads);
    if (!status.ok()) return status;
    const AttributeRead& objectClass = reads[0];
    // A class of the wrong size is treated as not told, the same as a missing one.
    const bool told = objectClass.present && objectClass.value.size() == sizeof(CK_OBJECT_CLASS);
    // Example: an object with no CKA_CLASS found by a search for CKO_CERTIFICATE is classified as
    // a certificate; the same object in an unfiltered listing is not classified and is dropped.
    classified = told || searched.has_value();
    // The status is ok here but the entry is left untouched; the caller skips it through
    // classified.
    if (!classified) return status;
    entry.handle = handle;
    if (told) {
        std::memcpy(&entry.objectClass, objectClass.value.data(), sizeof(CK_OBJECT_CLASS));
    } else {
        entry.objectClass = *searched;
    }
    // An object without CKA_LABEL has the empty label.
    if (reads[1].present) entry.utf8Label.assign(reads[1].value.begin(), reads[1].value.end());
    // shown keeps the whole label; any cut to kNameLimit happens later, in NameOf, NamesOf or
    // FindByName.
    entry.shown = LabelToDisplay(entry.utf8Label);
    return status;
}

}  // namespace

std::string NameOf(std::string_view utf8Label) { return CutDisplayName(LabelToDisplay(utf8Label), kNameLimit); }

Pkcs11Status ListObjects(Pkcs11Session& session, std::optional<CK_OBJECT_CLASS> objectClass,
                         std::vector<ObjectEntry>& out) {
    AttributeTemplate match;
    // Only token objects are matched, never session objects.
    match.Bool(CKA_TOKEN, true);
    if (objectClass) match.Ulong(CKA_CLASS, *objectClass);
    std::vector<CK_OBJECT_HANDLE> handles;
    const Pkcs11Status status = FindObjects(session, match, handles);
    if (!status.ok()) return status;
    // out is appended to, not cleared, which lets FindByName gather several classes into one
    // vector.
    out.reserve(out.size() + handles.size());
    for (const CK_OBJECT_HANDLE handle : handles) {
        ObjectEntry entry;
        bool classified = false;
        const Pkcs11Status read = ReadEntry(session, handle, objectClass, entry, classified);
        // A failed read ends the listing, leaving in out the entries already appended.
        if (!read.ok()) return read;
        // The class read back is checked again against the filter, so an object that reports a
        // class other than the one searched is left out.
        if (classified && (!objectClass || entry.objectClass == *objectClass)) out.push_back(std::move(entry));
    }
    return status;
}

std::vector<std::string> NamesOf(const std::vector<ObjectEntry>& objects, CK_OBJECT_CLASS objectClass) {
    std::vector<std::string> names;
    for (const ObjectEntry& object : objects) {
        if (object.objectClass == objectClass) names.push_back(CutDisplayName(object.shown, kNameLimit));
    }
    std::sort(names.begin(), names.end());
    return names;
}

Pkcs11Status ListNames(Pkcs11Session& session, CK_OBJECT_CLASS objectClass, std::vector<std::string>& names) {
    std::vector<ObjectEntry> objects;
    const Pkcs11Status status = ListObjects(session, objectClass, objects);
    // On failure the caller gets no names at all, never a partial list.
    names = status.ok() ? NamesOf(objects, objectClass) : std::vector<std::string>{};
    return status;
}

Pkcs11Status FindByName(Pkcs11Session& session, const std::vector<CK_OBJECT_CLASS>& classes, std::string_view name,
                        NameMatch& out) {
    out = {};
    std::vector<ObjectEntry> objects;
    // Each class is listed in turn into the same vector, so matches keep the order of the classes
    // asked.
    for (const CK_OBJECT_CLASS objectClass : classes) {
        const Pkcs11Status status = ListObjects(session, objectClass, objects);
        if (!status.ok()) return status;
    }
    for (const ObjectEntry& object : objects) {
        if (object.shown == name) out.objects.push_back({object.handle, object.objectClass});
    }
    // Exact matches win; cut names are looked at only when no label equals the name whole.
    if (!out.objects.empty()) return {"C_FindObjects", CKR_OK};
    for (const ObjectEntry& object : objects) {
        // Only labels longer than kNameLimit can match here, since a shorter one would already
        // have matched whole. Example: with a 52-byte buffer the limit is 50, so a 60-byte label
        // matches when its cut form equals the name.
        if (object.shown.size() <= kNameLimit || CutDisplayName(object.shown, kNameLimit) != name) continue;
        out.objects.push_back({object.handle, object.objectClass});
    }
    // Finding nothing is still a success, with out.objects empty.
    return {"C_FindObjects", CKR_OK};
}
