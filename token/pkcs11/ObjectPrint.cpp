// SPDX-License-Identifier: Apache-2.0
// Objects' prints and their comparison.
#include "token/pkcs11/ObjectPrint.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "token/pkcs11/Pkcs11Objects.h"

namespace {

// Only attributes that say what the object is are listed; CKA_LABEL and CKA_ID are in every list.
constexpr std::array kCertificateAttributes = {CKA_CERTIFICATE_TYPE, CKA_VALUE,  CKA_ID,           CKA_LABEL,
                                               CKA_SUBJECT,          CKA_ISSUER, CKA_SERIAL_NUMBER};
constexpr std::array kPublicKeyAttributes = {CKA_KEY_TYPE,        CKA_ID,        CKA_LABEL,   CKA_SUBJECT, CKA_MODULUS,
                                             CKA_PUBLIC_EXPONENT, CKA_EC_PARAMS, CKA_EC_POINT};
// A private key's secret parts stay out: the module would not show them, and no print
// may hold them.
constexpr std::array kPrivateKeyAttributes = {CKA_KEY_TYPE,        CKA_ID,       CKA_LABEL, CKA_SUBJECT, CKA_MODULUS,
                                              CKA_PUBLIC_EXPONENT, CKA_EC_PARAMS};
// An object that names no class may become any of the three.
constexpr std::array kAnyAttributes = {
    CKA_CERTIFICATE_TYPE, CKA_VALUE,    CKA_ID,      CKA_LABEL,           CKA_SUBJECT,   CKA_ISSUER,
    CKA_SERIAL_NUMBER,    CKA_KEY_TYPE, CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_EC_PARAMS, CKA_EC_POINT};

// Any class not named here, such as CKO_VENDOR_DEFINED for an object that gave none, or CKO_DATA,
// gets the union of all three lists.
std::vector<CK_ATTRIBUTE_TYPE> AttributesOf(CK_OBJECT_CLASS objectClass) {
    switch (objectClass) {
        case CKO_CERTIFICATE:
            return {kCertificateAttributes.begin(), kCertificateAttributes.end()};
        case CKO_PUBLIC_KEY:
            return {kPublicKeyAttributes.begin(), kPublicKeyAttributes.end()};
        case CKO_PRIVATE_KEY:
            return {kPrivateKeyAttributes.begin(), kPrivateKeyAttributes.end()};
        default:
            return {kAnyAttributes.begin(), kAnyAttributes.end()};
    }
}

// Enough for the names and an EC key's numbers; a certificate's value is asked again.
constexpr std::size_t kOffered = 160;

bool Unsigned(CK_ATTRIBUTE_TYPE type) { return type == CKA_MODULUS || type == CKA_PUBLIC_EXPONENT; }

// The digest of a value; the RSA numbers without leading zero bytes, as modules may
// store them either way.
std::vector<std::uint8_t> Digest(CK_ATTRIBUTE_TYPE type, const std::uint8_t* data, std::size_t size) {
    if (Unsigned(type)) {
        // Example: a modulus stored as 00 C3 … and one stored as C3 … give the same digest; an
        // all-zero value digests as empty input.
        while (size > 0 && *data == 0) {
            ++data;
            --size;
        }
    }
    std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    // A failed digest leaves an empty vector, so two failed digests compare equal.
    if (EVP_Digest(data, size, out.data(), &length, EVP_sha256(), nullptr) != 1) length = 0;
    out.resize(length);
    return out;
}

void Add(ObjectPrint& print, CK_ATTRIBUTE_TYPE type, const std::uint8_t* data, std::size_t size) {
    // An empty value counts as absent, so an attribute created but not yet filled makes Compare
    // say Unfinished rather than Other.
    if (size == 0 || data == nullptr) return;
    print.digests.emplace_back(type, Digest(type, data, size));
}

// The lists above are not in type order; sorting makes the defaulted operator== independent of the
// order in which attributes were read or added.
void Sort(ObjectPrint& print) { std::sort(print.digests.begin(), print.digests.end()); }

// Linear search returning the first digest of that type; null when the attribute was absent or
// empty.
const std::vector<std::uint8_t>* DigestOf(const ObjectPrint& print, CK_ATTRIBUTE_TYPE type) {
    for (const auto& [kind, digest] : print.digests) {
        if (kind == type) return &digest;
    }
    return nullptr;
}

}  // namespace

bool ObjectPrint::Has(CK_ATTRIBUTE_TYPE type) const { return DigestOf(*this, type) != nullptr; }

// Only the attributes listed for the class are digested, so a private key template's secret parts
// never enter the print.
ObjectPrint PrintOfTemplate(CK_OBJECT_CLASS objectClass, const AttributeTemplate& object) {
    ObjectPrint print;
    print.objectClass = objectClass;
    for (const CK_ATTRIBUTE_TYPE type : AttributesOf(objectClass)) {
        const CK_ATTRIBUTE* attribute = object.Find(type);
        if (attribute != nullptr)
            Add(print, type, static_cast<const std::uint8_t*>(attribute->pValue), attribute->ulValueLen);
    }
    Sort(print);
    return print;
}

Pkcs11Status PrintOfObject(Pkcs11Session& session, CK_OBJECT_HANDLE handle, ObjectPrint& out, bool* privateObject) {
    out = ObjectPrint{};
    // The class first: only the attributes of its own class are asked for, so no secret
    // value of a key ever comes back.
    std::vector<AttributeRead> classRead = {{CKA_CLASS, sizeof(CK_OBJECT_CLASS)}, {CKA_PRIVATE, sizeof(CK_BBOOL)}};
    Pkcs11Status status = ReadAttributes(session, handle, classRead);
    // SoftHSM2 shows nothing of an object cut short before its class: it has no print.
    if (status.rv == CKR_ATTRIBUTE_VALUE_INVALID) {
        if (privateObject != nullptr) *privateObject = true;
        // The print stays empty with class CKO_VENDOR_DEFINED and the object counts as private;
        // the call still reports success.
        return {status.function, CKR_OK};
    }
    if (!status.ok()) return status;
    // A class of the wrong size also leaves CKO_VENDOR_DEFINED, so the next read asks for every
    // class's attributes.
    if (classRead[0].present && classRead[0].value.size() == sizeof out.objectClass)
        std::memcpy(&out.objectClass, classRead[0].value.data(), sizeof out.objectClass);
    if (privateObject != nullptr)
        *privateObject = !classRead[1].present || classRead[1].value.size() != 1 || classRead[1].value[0] != CK_FALSE;
    std::vector<AttributeRead> reads;
    // Each attribute is offered kOffered bytes first; a longer value, such as a certificate's DER,
    // is read again.
    for (const CK_ATTRIBUTE_TYPE type : AttributesOf(out.objectClass)) reads.emplace_back(type, kOffered);
    status = ReadAttributes(session, handle, reads);
    // Whatever was read is digested even when status reports an error, and that status is
    // returned.
    for (const AttributeRead& read : reads) {
        if (read.present) Add(out, read.type, read.value.data(), read.value.size());
    }
    Sort(out);
    return status;
}

Likeness Compare(const ObjectPrint& recorded, const ObjectPrint& seen) {
    // A seen object without a class is not rejected for its class; it can be at most Unfinished.
    if (seen.objectClass != recorded.objectClass && seen.objectClass != CKO_VENDOR_DEFINED) return Likeness::Other;
    bool whole = seen.objectClass == recorded.objectClass;
    for (const auto& [type, digest] : recorded.digests) {
        const std::vector<std::uint8_t>* there = DigestOf(seen, type);
        // An attribute missing from the seen object lowers the result to Unfinished but does not
        // make it Other; attributes only the seen object has are ignored. Example: a certificate
        // print of 7 digests against an object with 5 equal and 2 absent gives Unfinished.
        if (there == nullptr) {
            whole = false;
        } else if (*there != digest) {
            return Likeness::Other;
        }
    }
    return whole ? Likeness::Same : Likeness::Unfinished;
}

Pkcs11Status PrintEveryObject(Pkcs11Session& session, std::vector<PrintedObject>& out) {
    out.clear();
    AttributeTemplate any;
    std::vector<CK_OBJECT_HANDLE> handles;
    // An empty template matches every object the session sees, session objects included.
    Pkcs11Status status = FindObjects(session, any, handles);
    for (const CK_OBJECT_HANDLE handle : handles) {
        // The loop stops after the first failure; the object whose print failed has already been
        // appended to out.
        if (!status.ok()) break;
        PrintedObject object;
        object.handle = handle;
        status = PrintOfObject(session, handle, object.print, &object.privateObject);
        out.push_back(std::move(object));
    }
    return status;
}

bool CountsAsNameless(const PrintedObject& object, bool countedInLogin) {
    // When the session that counted was not logged in, private objects were never visible to it
    // and must not be counted.
    return object.print.Nameless() && (countedInLogin || !object.privateObject);
}

Pkcs11Status CountNameless(Pkcs11Session& session, int& out) {
    out = 0;
    std::vector<PrintedObject> objects;
    const Pkcs11Status status = PrintEveryObject(session, objects);
    // Every nameless object printed is counted, private or not, even when the listing stopped
    // early with an error.
    for (const PrintedObject& object : objects) out += object.print.Nameless() ? 1 : 0;
    return status;
}
