// SPDX-License-Identifier: Apache-2.0
// Object operations in an open session: search, size-then-fetch attribute reads,
// create and destroy.
#pragma once

#include <p11-kit/pkcs11.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "token/pkcs11/AttributeTemplate.h"
#include "token/pkcs11/Pkcs11Call.h"
#include "token/pkcs11/Pkcs11Session.h"

// Every object matching the template (a whole search, always finished with
// C_FindObjectsFinal).
[[nodiscard]] Pkcs11Status FindObjects(Pkcs11Session& session, AttributeTemplate& match,
                                       std::vector<CK_OBJECT_HANDLE>& out);

// Reads one attribute: first its size, then its value; both answers are checked. An
// attribute the object does not have, or keeps secret, is a failure
// (CKR_ATTRIBUTE_TYPE_INVALID, CKR_ATTRIBUTE_SENSITIVE).
[[nodiscard]] Pkcs11Status ReadAttribute(Pkcs11Session& session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                                         std::vector<std::uint8_t>& out);
[[nodiscard]] Pkcs11Status ReadAttribute(Pkcs11Session& session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                                         std::string& out);

// What a first read offers for the usual values, so that most objects answer in one
// call: a label people give, an id (a SHA-1), an RSA modulus of 4096 bits and its
// exponent, any curve's point (P-521, wrapped).
inline constexpr std::size_t kLabelBuffer = 128;
inline constexpr std::size_t kIdBuffer = 64;
inline constexpr std::size_t kModulusBuffer = 512;
inline constexpr std::size_t kExponentBuffer = 16;
inline constexpr std::size_t kPointBuffer = 160;

// One attribute asked by ReadAttributes: its type and, once read, its value.
struct AttributeRead {
    AttributeRead(CK_ATTRIBUTE_TYPE asked, std::size_t offered) : type(asked), initial(offered) {}

    CK_ATTRIBUTE_TYPE type = 0;
    std::size_t initial = 0;  // bytes offered at the first call: enough for the usual value
    bool present = false;     // false: the object does not have it, or keeps it secret
    bool answered = false;    // false after an offer: not there, secret, or too big for the offer
    std::vector<std::uint8_t> value;
};

// Reads several attributes of one object with as few calls as the module allows: one
// C_GetAttributeValue into buffers of their `initial` sizes; only those that did not fit
// (or are not there) are asked again, together, by their sizes and then their values
// (OptionalAttributes.h). Attributes the object lacks, keeps secret or holds empty come
// back not present; any other failure is returned.
[[nodiscard]] Pkcs11Status ReadAttributes(Pkcs11Session& session, CK_OBJECT_HANDLE object,
                                          std::vector<AttributeRead>& reads);
// ReadAttributes in two halves, for a caller that knows only from the first answer which
// of the attributes it needs: the one call into the offered buffers, which leaves every
// attribute that did not come back not present and not answered (only a size query
// tells "not there" from "too big"), then that size query, for the reads at `which`.
[[nodiscard]] Pkcs11Status OfferAttributes(Pkcs11Session& session, CK_OBJECT_HANDLE object,
                                           std::vector<AttributeRead>& reads);
[[nodiscard]] Pkcs11Status AskAgain(Pkcs11Session& session, CK_OBJECT_HANDLE object, std::vector<AttributeRead>& reads,
                                    const std::vector<std::size_t>& which);

[[nodiscard]] Pkcs11Status CreateObject(Pkcs11Session& session, AttributeTemplate& attributes, CK_OBJECT_HANDLE& out);
[[nodiscard]] Pkcs11Status DestroyObject(Pkcs11Session& session, CK_OBJECT_HANDLE object);
