// SPDX-License-Identifier: Apache-2.0
// Searching, reading, creating and destroying token objects.
#include "token/pkcs11/Pkcs11Objects.h"

#include <utility>

#include "token/pkcs11/OptionalAttributes.h"

namespace {

// Each C_FindObjects call asks for up to this many handles, and the loop keeps asking until a call
// finds none, so a search matching 130 objects takes calls that return 64, 64, 2 and then 0.
constexpr CK_ULONG kSearchBatch = 64;

// Serves both the byte vector and the string overloads of ReadAttribute, which need only clear,
// resize and data. The first call, with a null buffer, asks the size; the second fetches into a
// buffer of exactly that size.
template <typename Buffer>
Pkcs11Status ReadInto(Pkcs11Session& session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, Buffer& out) {
    out.clear();
    CK_FUNCTION_LIST_PTR f = session.Functions();
    CK_ATTRIBUTE attribute{type, nullptr, 0};
    Pkcs11Status status =
        Pkcs11Call("C_GetAttributeValue", f->C_GetAttributeValue, session.Handle(), object, &attribute, CK_ULONG{1});
    if (!status.ok()) return status;
    // A successful call can still report the length as unavailable for this one attribute, which
    // is treated as the object not having it.
    if (attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return Pkcs11Fail("C_GetAttributeValue", CKR_ATTRIBUTE_TYPE_INVALID);
    // An empty value needs no second call; out is already cleared.
    if (attribute.ulValueLen == 0) return status;
    out.resize(attribute.ulValueLen);
    attribute.pValue = out.data();
    status =
        Pkcs11Call("C_GetAttributeValue", f->C_GetAttributeValue, session.Handle(), object, &attribute, CK_ULONG{1});
    if (!status.ok()) {
        out.clear();
        return status;
    }
    // A module that claims more bytes than the buffer holds gives no usable value. A shorter
    // answer is kept by trimming, e.g. 20 bytes offered and 18 reported leaves 18.
    if (attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION || attribute.ulValueLen > out.size()) {
        out.clear();
        return Pkcs11Fail("C_GetAttributeValue", CKR_GENERAL_ERROR);
    }
    out.resize(attribute.ulValueLen);
    return status;
}

// The codes with which C_GetAttributeValue still fills every attribute it can.
bool IsPartialRead(CK_RV rv) {
    // With these codes, OfferAttributes goes on to read each attribute's own length instead of
    // failing the whole read.
    return rv == CKR_ATTRIBUTE_TYPE_INVALID || rv == CKR_ATTRIBUTE_SENSITIVE || rv == CKR_BUFFER_TOO_SMALL;
}

}  // namespace

Pkcs11Status OfferAttributes(Pkcs11Session& session, CK_OBJECT_HANDLE object, std::vector<AttributeRead>& reads) {
    std::vector<CK_ATTRIBUTE> attributes;
    attributes.reserve(reads.size());
    // Every read starts with `initial` zero bytes, and its CK_ATTRIBUTE points into that buffer,
    // so no value may be resized before the call returns.
    for (AttributeRead& read : reads) {
        read.value.assign(read.initial, 0);
        read.present = false;
        read.answered = false;
        attributes.push_back({read.type, read.value.data(), static_cast<CK_ULONG>(read.value.size())});
    }
    CK_FUNCTION_LIST_PTR f = session.Functions();
    const Pkcs11Status status = Pkcs11Call("C_GetAttributeValue", f->C_GetAttributeValue, session.Handle(), object,
                                           attributes.data(), static_cast<CK_ULONG>(attributes.size()));
    if (!status.ok() && !IsPartialRead(status.rv)) return status;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        AttributeRead& read = reads[i];
        const CK_ULONG length = attributes[i].ulValueLen;
        // A value that did not come back is left not present and not answered; only a size query,
        // in AskAgain, can tell a missing attribute from one that was too big.
        if (length == CK_UNAVAILABLE_INFORMATION || length > read.value.size()) {
            read.value.clear();
            continue;
        }
        read.value.resize(length);
        read.present = true;
        read.answered = true;
    }
    // A partial code is reported as success under the same function name, since the per-read flags
    // now carry what failed.
    return {status.function, CKR_OK};
}

Pkcs11Status AskAgain(Pkcs11Session& session, CK_OBJECT_HANDLE object, std::vector<AttributeRead>& reads,
                      const std::vector<std::size_t>& which) {
    std::vector<CK_ATTRIBUTE_TYPE> again;
    for (const std::size_t i : which) again.push_back(reads[i].type);
    // Nothing to ask again means no call at all.
    if (again.empty()) return {"C_GetAttributeValue", CKR_OK};
    std::vector<Bytes> values;
    const Pkcs11Status reread = ReadOptionalAttributes(session, object, again, values);
    if (!reread.ok()) return reread;
    // values is taken by position: the k-th value belongs to the read at which[k]. An empty value
    // counts as not present.
    for (std::size_t k = 0; k < which.size(); ++k) {
        AttributeRead& read = reads[which[k]];
        read.value = std::move(values[k]);
        read.present = !read.value.empty();
        read.answered = true;
    }
    return reread;
}

Pkcs11Status ReadAttributes(Pkcs11Session& session, CK_OBJECT_HANDLE object, std::vector<AttributeRead>& reads) {
    const Pkcs11Status offered = OfferAttributes(session, object, reads);
    if (!offered.ok()) return offered;
    std::vector<std::size_t> unanswered;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        if (!reads[i].answered) unanswered.push_back(i);
    }
    if (unanswered.empty()) return offered;
    return AskAgain(session, object, reads, unanswered);
}

// The search is always finished with C_FindObjectsFinal, even after a failed C_FindObjects, so the
// session is not left in an active search.
Pkcs11Status FindObjects(Pkcs11Session& session, AttributeTemplate& match, std::vector<CK_OBJECT_HANDLE>& out) {
    out.clear();
    CK_FUNCTION_LIST_PTR f = session.Functions();
    Pkcs11Status status =
        Pkcs11Call("C_FindObjectsInit", f->C_FindObjectsInit, session.Handle(), match.Data(), match.Count());
    if (!status.ok()) return status;
    CK_OBJECT_HANDLE batch[kSearchBatch];
    for (;;) {
        // A module whose files vanished answers CKR_OK without writing the count.
        CK_ULONG found = 0;
        status = Pkcs11Call("C_FindObjects", f->C_FindObjects, session.Handle(), batch, kSearchBatch, &found);
        // A count above the batch size is rejected before the insert, which would otherwise read
        // past the array.
        if (!status.ok() || found == 0 || found > kSearchBatch) break;
        out.insert(out.end(), batch, batch + found);
    }
    const Pkcs11Status finished = Pkcs11Call("C_FindObjectsFinal", f->C_FindObjectsFinal, session.Handle());
    if (!status.ok()) {
        out.clear();
        return status;
    }
    // A failure to finish the search also discards what was found.
    if (!finished.ok()) out.clear();
    return finished;
}

Pkcs11Status ReadAttribute(Pkcs11Session& session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                           std::vector<std::uint8_t>& out) {
    return ReadInto(session, object, type, out);
}

Pkcs11Status ReadAttribute(Pkcs11Session& session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, std::string& out) {
    return ReadInto(session, object, type, out);
}

Pkcs11Status CreateObject(Pkcs11Session& session, AttributeTemplate& attributes, CK_OBJECT_HANDLE& out) {
    // A failed create leaves out as CK_INVALID_HANDLE, not as a handle left over from an earlier
    // call.
    out = CK_INVALID_HANDLE;
    CK_FUNCTION_LIST_PTR f = session.Functions();
    return Pkcs11Call("C_CreateObject", f->C_CreateObject, session.Handle(), attributes.Data(), attributes.Count(),
                      &out);
}

Pkcs11Status DestroyObject(Pkcs11Session& session, CK_OBJECT_HANDLE object) {
    CK_FUNCTION_LIST_PTR f = session.Functions();
    return Pkcs11Call("C_DestroyObject", f->C_DestroyObject, session.Handle(), object);
}
