// SPDX-License-Identifier: Apache-2.0
// A PKCS#11 attribute template that owns the small values it points to (booleans,
// numbers, texts) and points at byte strings owned by the caller, so key material is
// never copied into it.
#pragma once

#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class AttributeTemplate {
public:
    AttributeTemplate() = default;
    AttributeTemplate(const AttributeTemplate&) = delete;
    AttributeTemplate& operator=(const AttributeTemplate&) = delete;

    AttributeTemplate& Bool(CK_ATTRIBUTE_TYPE type, bool value);
    AttributeTemplate& Ulong(CK_ATTRIBUTE_TYPE type, CK_ULONG value);
    AttributeTemplate& Text(CK_ATTRIBUTE_TYPE type, const std::string& value);  // copied
    // Points at data the caller keeps alive (and wipes) for as long as the template is used.
    AttributeTemplate& Binary(CK_ATTRIBUTE_TYPE type, const std::uint8_t* data, std::size_t size);
    template <typename Container>
    AttributeTemplate& Binary(CK_ATTRIBUTE_TYPE type, const Container& data) {
        return Binary(type, data.data(), data.size());
    }

    // The attribute of that type, nullptr when the template has none.
    [[nodiscard]] const CK_ATTRIBUTE* Find(CK_ATTRIBUTE_TYPE type) const;
    [[nodiscard]] CK_ATTRIBUTE_PTR Data() { return m_attributes.data(); }
    [[nodiscard]] CK_ULONG Count() const { return static_cast<CK_ULONG>(m_attributes.size()); }

private:
    std::vector<CK_ATTRIBUTE> m_attributes;
    std::deque<CK_BBOOL> m_bools;  // deques keep their elements in place as they grow
    std::deque<CK_ULONG> m_ulongs;
    std::deque<std::string> m_texts;
};
