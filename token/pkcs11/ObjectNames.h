// SPDX-License-Identifier: Apache-2.0
// The names under which the client sees token objects, and finding objects by name.
//
// A name is the object's CKA_LABEL shown as Windows-1252 (LabelText.h), cut to
// kNameLimit bytes: the 52-byte buffers of the enumerators hold the name, the
// certificate's carriage return and the terminator. Keys are cut to the same width as
// certificates so that a key's name still equals its certificate's.
//
// A name given back (view, delete) designates the objects whose shown label equals it
// whole; when none does, those whose shown label is longer than the limit and was cut
// to exactly that name. Where several certificates answer to one name (equal labels, or
// different labels cut alike), view and delete take one of them (IdentityObjects.h).
#pragma once

#include <p11-kit/pkcs11.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "token/TokenLibrary.h"
#include "token/pkcs11/Pkcs11Call.h"
#include "token/pkcs11/Pkcs11Session.h"

inline constexpr std::size_t kNameLimit = TOK_NAME_BUFFER - 2;

// CKA_LABEL (UTF-8) -> the name the client sees.
[[nodiscard]] std::string NameOf(std::string_view utf8Label);

// One token object as a listing reads it.
struct ObjectEntry {
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    CK_OBJECT_CLASS objectClass = CKO_DATA;
    std::string utf8Label;  // CKA_LABEL as stored; empty when the object has none
    std::string shown;      // the whole label as shown (Windows-1252), before any cut
};

// Every token object the session sees, or those of one class: one search, and class and
// label of each object read in one call (a label too long for the first buffer costs a
// second read). Objects without a class are left out.
[[nodiscard]] Pkcs11Status ListObjects(Pkcs11Session& session, std::optional<CK_OBJECT_CLASS> objectClass,
                                       std::vector<ObjectEntry>& out);

// The names of the objects of a class among those listed, in byte order.
[[nodiscard]] std::vector<std::string> NamesOf(const std::vector<ObjectEntry>& objects, CK_OBJECT_CLASS objectClass);

// The names of every object of a class, in byte order (ListObjects, then NamesOf).
[[nodiscard]] Pkcs11Status ListNames(Pkcs11Session& session, CK_OBJECT_CLASS objectClass,
                                     std::vector<std::string>& names);

struct NamedObject {
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    CK_OBJECT_CLASS objectClass = CKO_DATA;
};

struct NameMatch {
    std::vector<NamedObject> objects;  // in the order of the classes asked
};

// The objects of the given classes that the name designates.
[[nodiscard]] Pkcs11Status FindByName(Pkcs11Session& session, const std::vector<CK_OBJECT_CLASS>& classes,
                                      std::string_view name, NameMatch& out);
