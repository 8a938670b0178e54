// SPDX-License-Identifier: Apache-2.0
// Completing or undoing what a journal records.
#include "token/pkcs11/JournalRecovery.h"

#include <algorithm>
#include <vector>

#include "token/pkcs11/AttributeTemplate.h"
#include "token/pkcs11/Pkcs11Objects.h"

namespace {

struct Candidate {
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    bool sameLabel = false;
};

int DestroyRank(CK_OBJECT_CLASS objectClass) {
    switch (objectClass) {
        case CKO_PRIVATE_KEY:
            return 0;
        case CKO_PUBLIC_KEY:
            return 1;
        default:
            return 2;
    }
}

bool FoundByIssuer(const JournalObject& object) {
    return object.role != JournalObject::Role::Doomed && object.objectClass == CKO_CERTIFICATE &&
           !object.issuer.empty();
}

// An attribute's bytes, empty when the object does not have it.
Pkcs11Status ReadOptional(Pkcs11Session& session, CK_OBJECT_HANDLE handle, CK_ATTRIBUTE_TYPE type,
                          std::vector<std::uint8_t>& out) {
    Pkcs11Status status = ReadAttribute(session, handle, type, out);
    if (status.rv == CKR_ATTRIBUTE_TYPE_INVALID) status.rv = CKR_OK;
    return status;
}

// The token objects the journal's object stands for, each with whether it carries the
// journal's label. A deletion's objects are found by class and label, and their CKA_ID
// compared after (an empty one included).
Pkcs11Status Match(Pkcs11Session& session, const JournalObject& object, std::vector<Candidate>& out) {
    out.clear();
    const bool byIssuer = FoundByIssuer(object);
    const bool doomed = object.role == JournalObject::Role::Doomed;
    if (!byIssuer && !doomed && object.id.empty()) return {"C_FindObjects", CKR_OK};  // nothing names it
    AttributeTemplate match;
    match.Ulong(CKA_CLASS, object.objectClass).Bool(CKA_TOKEN, true);
    if (byIssuer) match.Binary(CKA_ISSUER, object.issuer).Binary(CKA_SERIAL_NUMBER, object.serialNumber);
    if (doomed) match.Text(CKA_LABEL, object.label);
    // Another certificate of the same label and key is another identity's.
    if (doomed && !object.issuer.empty())
        match.Binary(CKA_ISSUER, object.issuer).Binary(CKA_SERIAL_NUMBER, object.serialNumber);
    if (!byIssuer && !doomed) match.Binary(CKA_ID, object.id);
    std::vector<CK_OBJECT_HANDLE> handles;
    Pkcs11Status status = FindObjects(session, match, handles);
    for (const CK_OBJECT_HANDLE handle : handles) {
        std::vector<std::uint8_t> value;
        status = ReadOptional(session, handle, doomed ? CKA_ID : CKA_LABEL, value);
        if (!status.ok()) return status;
        if (doomed && value != object.id) continue;
        out.push_back(
            {handle, doomed || std::equal(value.begin(), value.end(), object.label.begin(), object.label.end())});
    }
    return status;
}

Pkcs11Status DestroyFirst(Pkcs11Session& session, const std::vector<Candidate>& found, std::size_t count) {
    for (std::size_t i = 0; i < count && i < found.size(); ++i) {
        const Pkcs11Status destroyed = DestroyObject(session, found[i].handle);
        if (!destroyed.ok()) return destroyed;
    }
    return {"C_DestroyObject", CKR_OK};
}

// An import that did not get to its end: what it added goes, its own label first.
Pkcs11Status Undo(Pkcs11Session& session, const JournalObject& object) {
    std::vector<Candidate> found;
    const Pkcs11Status status = Match(session, object, found);
    if (!status.ok() || found.size() <= static_cast<std::size_t>(object.before)) return status;
    std::stable_partition(found.begin(), found.end(), [](const Candidate& c) { return c.sameLabel; });
    return DestroyFirst(session, found, found.size() - static_cast<std::size_t>(object.before));
}

// A replacing import whose new copy is whole: one copy stays, the one under the new label.
Pkcs11Status Complete(Pkcs11Session& session, const JournalObject& object) {
    if (object.role != JournalObject::Role::Identity) return {"C_FindObjects", CKR_OK};
    std::vector<Candidate> found;
    const Pkcs11Status status = Match(session, object, found);
    const auto kept = std::find_if(found.begin(), found.end(), [](const Candidate& c) { return c.sameLabel; });
    if (!status.ok() || kept == found.end()) return status;
    found.erase(kept);
    return DestroyFirst(session, found, found.size());
}

Pkcs11Status DestroyAll(Pkcs11Session& session, const JournalObject& object) {
    std::vector<Candidate> found;
    const Pkcs11Status status = Match(session, object, found);
    if (!status.ok()) return status;
    return DestroyFirst(session, found, found.size());
}

Pkcs11Status Finish(Pkcs11Session& session, JournalRecord::Step step, const JournalObject& object) {
    switch (step) {
        case JournalRecord::Step::Storing:
            return Undo(session, object);
        case JournalRecord::Step::Replacing:
            return Complete(session, object);
        case JournalRecord::Step::Deleting:
            return DestroyAll(session, object);
    }
    return {"C_DestroyObject", CKR_OK};
}

}  // namespace

Pkcs11Status FinishJournal(Pkcs11Session& session, const JournalRecord& record) {
    std::vector<JournalObject> ordered = record.objects;
    std::stable_sort(ordered.begin(), ordered.end(), [](const JournalObject& a, const JournalObject& b) {
        return DestroyRank(a.objectClass) < DestroyRank(b.objectClass);
    });
    for (const JournalObject& object : ordered) {
        const Pkcs11Status status = Finish(session, record.step, object);
        if (!status.ok()) return status;
    }
    return {"C_DestroyObject", CKR_OK};
}
