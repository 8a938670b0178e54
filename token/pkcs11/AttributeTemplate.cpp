// SPDX-License-Identifier: Apache-2.0
// Building PKCS#11 attribute templates.
#include "token/pkcs11/AttributeTemplate.h"

AttributeTemplate& AttributeTemplate::Bool(CK_ATTRIBUTE_TYPE type, bool value) {
    m_bools.push_back(value ? CK_TRUE : CK_FALSE);
    // The attribute points at the stored copy, not at value, so it stays valid after this call
    // returns.
    m_attributes.push_back({type, &m_bools.back(), sizeof(CK_BBOOL)});
    return *this;
}

AttributeTemplate& AttributeTemplate::Ulong(CK_ATTRIBUTE_TYPE type, CK_ULONG value) {
    m_ulongs.push_back(value);
    m_attributes.push_back({type, &m_ulongs.back(), sizeof(CK_ULONG)});
    return *this;
}

AttributeTemplate& AttributeTemplate::Text(CK_ATTRIBUTE_TYPE type, const std::string& value) {
    m_texts.push_back(value);
    std::string& stored = m_texts.back();
    // The length is the text's byte count without a terminator, so an empty text gives length 0.
    m_attributes.push_back({type, stored.data(), static_cast<CK_ULONG>(stored.size())});
    return *this;
}

AttributeTemplate& AttributeTemplate::Binary(CK_ATTRIBUTE_TYPE type, const std::uint8_t* data, std::size_t size) {
    // Nothing is copied. The const_cast is only there because CK_ATTRIBUTE's pValue is not const.
    m_attributes.push_back({type, const_cast<std::uint8_t*>(data), static_cast<CK_ULONG>(size)});
    return *this;
}

const CK_ATTRIBUTE* AttributeTemplate::Find(CK_ATTRIBUTE_TYPE type) const {
    // Linear search; when a type was added twice, the first one is returned.
    for (const CK_ATTRIBUTE& attribute : m_attributes) {
        if (attribute.type == type) return &attribute;
    }
    return nullptr;
}
