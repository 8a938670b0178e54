// SPDX-License-Identifier: Apache-2.0
// What tells an object the client stores or destroys from any other: a SHA-256 digest
// of each readable attribute that says what it is (a certificate's value, issuer, serial
// number and subject; a key's type, public numbers, curve and subject; every object's
// CKA_ID and label). The write journal keeps the prints of the objects a command stores
// or destroys, and finishing it acts only on objects whose print it can match.
//
// An object the token holds is compared with a print attribute by attribute:
//   - Same: every attribute of the print is there with the same value;
//   - Unfinished: what it has agrees, but some of the print's attributes are not there
//     yet (or empty): an object a module began and was cut short while filling in, as
//     SoftHSM2 is, whose object file is written once per attribute before the values of
//     the template arrive; an object with no class yet is unfinished for any print;
//   - Other: some attribute differs, or the class does.
// An object without CKA_ID and without a label is nameless: the client stores none.
#pragma once

#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "token/pkcs11/AttributeTemplate.h"
#include "token/pkcs11/Pkcs11Call.h"
#include "token/pkcs11/Pkcs11Session.h"

struct ObjectPrint {
    // CKO_VENDOR_DEFINED for an object that does not say (one cut short before its class).
    CK_OBJECT_CLASS objectClass = CKO_VENDOR_DEFINED;
    // By attribute type, ascending; only attributes with a value.
    std::vector<std::pair<CK_ATTRIBUTE_TYPE, std::vector<std::uint8_t>>> digests;

    [[nodiscard]] bool Has(CK_ATTRIBUTE_TYPE type) const;
    [[nodiscard]] bool Nameless() const { return !Has(CKA_ID) && !Has(CKA_LABEL); }
    bool operator==(const ObjectPrint&) const = default;
};

// The print of an object about to be stored from its template.
[[nodiscard]] ObjectPrint PrintOfTemplate(CK_OBJECT_CLASS objectClass, const AttributeTemplate& object);
// The print of an object on the token (the attributes of its class, or of any class
// when it names none); privateObject, when given: whether only a login shows it (an
// object that does not say is, as PKCS#11 has it).
[[nodiscard]] Pkcs11Status PrintOfObject(Pkcs11Session& session, CK_OBJECT_HANDLE handle, ObjectPrint& out,
                                         bool* privateObject = nullptr);

enum class Likeness { Other, Unfinished, Same };
[[nodiscard]] Likeness Compare(const ObjectPrint& recorded, const ObjectPrint& seen);

// Every object the session sees, with its print.
struct PrintedObject {
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    ObjectPrint print;
    bool privateObject = true;
};
[[nodiscard]] Pkcs11Status PrintEveryObject(Pkcs11Session& session, std::vector<PrintedObject>& out);
// How many objects the session sees that are nameless.
[[nodiscard]] Pkcs11Status CountNameless(Pkcs11Session& session, int& out);
// Whether the object counts among the nameless ones a session saw: any, when it was
// logged in, else the public ones only.
[[nodiscard]] bool CountsAsNameless(const PrintedObject& object, bool countedInLogin);
