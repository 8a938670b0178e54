// SPDX-License-Identifier: Apache-2.0
// Reading the import index in one listing and keeping it current.
#include "token/pkcs11/ImportIndex.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "token/pkcs11/AttributeTemplate.h"
#include "token/pkcs11/Pkcs11Objects.h"

namespace {

// First offers of the reads: enough for the usual label, id (a SHA-1), issuer and serial.
constexpr std::size_t kLabelBuffer = 128;
constexpr std::size_t kIdBuffer = 64;
constexpr std::size_t kNameBuffer = 512;
constexpr std::size_t kSerialBuffer = 64;

bool IsKey(CK_OBJECT_CLASS objectClass) { return objectClass == CKO_PUBLIC_KEY || objectClass == CKO_PRIVATE_KEY; }

ImportIndex::Bytes ValueOf(const AttributeRead& read) { return read.present ? read.value : ImportIndex::Bytes{}; }

// Issuer and serial number of a certificate, in one read.
Pkcs11Status ReadIssuerAndSerial(Pkcs11Session& session, CK_OBJECT_HANDLE handle, ImportIndex::Bytes& issuer,
                                 ImportIndex::Bytes& serial) {
    std::vector<AttributeRead> reads = {{CKA_ISSUER, kNameBuffer}, {CKA_SERIAL_NUMBER, kSerialBuffer}};
    const Pkcs11Status status = ReadAttributes(session, handle, reads);
    issuer = ValueOf(reads[0]);
    serial = ValueOf(reads[1]);
    return status;
}

ImportIndex::Bytes SerialOf(const TokenSlot& slot) {
    return ImportIndex::Bytes(std::begin(slot.info.serialNumber), std::end(slot.info.serialNumber));
}

}  // namespace

bool ImportIndex::LoadedFor(const TokenSlot& slot) const {
    return m_loaded && m_slot.id == slot.id && m_serialNumber == SerialOf(slot);
}

Pkcs11Status ImportIndex::Load(Pkcs11Session session, const TokenSlot& slot) {
    Forget();
    m_session = std::move(session);
    m_slot = slot;
    return Reload();
}

Pkcs11Status ImportIndex::Reload() {
    Pkcs11Session& session = m_session;
    m_loaded = false;
    m_certificates.clear();
    m_keys.clear();
    AttributeTemplate match;
    match.Bool(CKA_TOKEN, true);
    std::vector<CK_OBJECT_HANDLE> handles;
    Pkcs11Status status = FindObjects(session, match, handles);
    for (std::size_t i = 0; status.ok() && i < handles.size(); ++i) {
        std::vector<AttributeRead> reads = {
            {CKA_CLASS, sizeof(CK_OBJECT_CLASS)}, {CKA_LABEL, kLabelBuffer}, {CKA_ID, kIdBuffer}};
        status = ReadAttributes(session, handles[i], reads);
        if (!status.ok() || !reads[0].present || reads[0].value.size() != sizeof(CK_OBJECT_CLASS)) continue;
        CK_OBJECT_CLASS objectClass = 0;
        std::memcpy(&objectClass, reads[0].value.data(), sizeof objectClass);
        if (IsKey(objectClass)) {
            const Bytes label = ValueOf(reads[1]);
            m_keys.push_back({handles[i], objectClass, ValueOf(reads[2]), std::string(label.begin(), label.end())});
        } else if (objectClass == CKO_CERTIFICATE) {
            Certificate certificate{handles[i], {}, {}};
            status = ReadIssuerAndSerial(session, handles[i], certificate.issuer, certificate.serial);
            m_certificates.push_back(std::move(certificate));
        }
    }
    if (!status.ok()) {
        Forget();
        return status;
    }
    m_loaded = true;
    m_serialNumber = SerialOf(m_slot);
    return status;
}

void ImportIndex::Forget() {
    m_loaded = false;
    m_session.Close();
    m_slot = TokenSlot{};
    m_serialNumber.clear();
    m_certificates.clear();
    m_keys.clear();
}

std::vector<CK_OBJECT_HANDLE> ImportIndex::Certificates(const Bytes& issuer, const Bytes& serial) const {
    std::vector<CK_OBJECT_HANDLE> found;
    for (const Certificate& certificate : m_certificates) {
        if (certificate.issuer == issuer && certificate.serial == serial) found.push_back(certificate.handle);
    }
    return found;
}

std::vector<ImportIndex::Key> ImportIndex::Keys(CK_OBJECT_CLASS objectClass, const Bytes& id) const {
    std::vector<Key> found;
    if (id.empty()) return found;
    for (const Key& key : m_keys) {
        if (key.objectClass == objectClass && key.id == id) found.push_back(key);
    }
    return found;
}

void ImportIndex::AddCertificate(CK_OBJECT_HANDLE handle, const Bytes& issuer, const Bytes& serial) {
    if (m_loaded) m_certificates.push_back({handle, issuer, serial});
}

void ImportIndex::AddKey(Key key) {
    if (m_loaded) m_keys.push_back(std::move(key));
}

void ImportIndex::Remove(CK_OBJECT_HANDLE handle) {
    std::erase_if(m_certificates, [handle](const Certificate& certificate) { return certificate.handle == handle; });
    std::erase_if(m_keys, [handle](const Key& key) { return key.handle == handle; });
}

Pkcs11Status StillThere(Pkcs11Session& session, CK_OBJECT_HANDLE handle, const ImportIndex::Bytes& issuer,
                        const ImportIndex::Bytes& serial, bool& there) {
    there = false;
    ImportIndex::Bytes readIssuer;
    ImportIndex::Bytes readSerial;
    const Pkcs11Status status = ReadIssuerAndSerial(session, handle, readIssuer, readSerial);
    // A handle the module no longer knows is a certificate that has gone.
    if (status.rv == CKR_OBJECT_HANDLE_INVALID) return {status.function, CKR_OK};
    if (!status.ok()) return status;
    there = readIssuer == issuer && readSerial == serial;
    return status;
}
