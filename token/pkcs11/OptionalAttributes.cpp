// SPDX-License-Identifier: Apache-2.0
// Several attributes in two calls.
#include "token/pkcs11/OptionalAttributes.h"

namespace {

// With these codes a module still fills in the length of every other attribute, so the first
// call's result stays usable.
bool Missing(CK_RV rv) { return rv == CKR_ATTRIBUTE_TYPE_INVALID || rv == CKR_ATTRIBUTE_SENSITIVE; }

// A length of zero is treated like a missing attribute: no second read, and the value stays empty.
bool Available(CK_ULONG length) { return length != CK_UNAVAILABLE_INFORMATION && length > 0; }

}  // namespace

Pkcs11Status ReadOptionalAttributes(Pkcs11Session& session, CK_OBJECT_HANDLE object,
                                    const std::vector<CK_ATTRIBUTE_TYPE>& types, std::vector<Bytes>& values) {
    values.assign(types.size(), {});
    CK_FUNCTION_LIST_PTR f = session.Functions();
    std::vector<CK_ATTRIBUTE> sizes;
    // A null pValue asks only for lengths; CK_UNAVAILABLE_INFORMATION is preset so an entry the
    // module leaves untouched still reads as missing.
    for (const CK_ATTRIBUTE_TYPE type : types) sizes.push_back({type, nullptr, CK_UNAVAILABLE_INFORMATION});
    Pkcs11Status status = Pkcs11Call("C_GetAttributeValue", f->C_GetAttributeValue, session.Handle(), object,
                                     sizes.data(), static_cast<CK_ULONG>(sizes.size()));
    // Any error other than a missing or secret attribute ends the read with every value empty.
    if (!status.ok() && !Missing(status.rv)) return status;
    std::vector<CK_ATTRIBUTE> present;
    std::vector<std::size_t> index;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (!Available(sizes[i].ulValueLen)) continue;
        values[i].resize(sizes[i].ulValueLen);
        present.push_back({sizes[i].type, values[i].data(), sizes[i].ulValueLen});
        index.push_back(i);
    }
    // Status is reset because the first call may have returned a tolerated code; when no attribute
    // is present the result is success with all values empty.
    status = {"C_GetAttributeValue", CKR_OK};
    if (!present.empty()) {
        status = Pkcs11Call("C_GetAttributeValue", f->C_GetAttributeValue, session.Handle(), object, present.data(),
                            static_cast<CK_ULONG>(present.size()));
    }
    for (std::size_t k = 0; status.ok() && k < present.size(); ++k) {
        const CK_ULONG length = present[k].ulValueLen;
        // A length that became unavailable or grew between the two calls cannot fit the buffer
        // sized by the first call, so the read fails with CKR_GENERAL_ERROR.
        if (length == CK_UNAVAILABLE_INFORMATION || length > values[index[k]].size())
            status = Pkcs11Fail("C_GetAttributeValue", CKR_GENERAL_ERROR);
        else
            values[index[k]].resize(length);
    }
    // On any failure every value is emptied, so the caller never sees a partial result.
    if (!status.ok()) values.assign(types.size(), {});
    return status;
}
