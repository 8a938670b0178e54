// SPDX-License-Identifier: Apache-2.0
// Reading the import index in one listing and keeping it current.
#include "token/pkcs11/ImportIndex.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "token/pkcs11/AttributeTemplate.h"
#include "token/pkcs11/LabelText.h"
#include "token/pkcs11/Pkcs11Objects.h"

namespace {

// First offers of an issuer and a serial number; the other values' are the shared ones
// (Pkcs11Objects.h).
constexpr std::size_t kNameBuffer = 512;
constexpr std::size_t kSerialBuffer = 64;

// The reads of one object, in this order.
enum Field : std::size_t { kClass, kKeyType, kLabel, kId, kIssuer, kSerial, kModulus, kExponent, kPoint };

std::vector<AttributeRead> ObjectReads() {
    return {{CKA_CLASS, sizeof(CK_OBJECT_CLASS)},
            {CKA_KEY_TYPE, sizeof(CK_KEY_TYPE)},
            {CKA_LABEL, kLabelBuffer},
            {CKA_ID, kIdBuffer},
            {CKA_ISSUER, kNameBuffer},
            {CKA_SERIAL_NUMBER, kSerialBuffer},
            {CKA_MODULUS, kModulusBuffer},
            {CKA_PUBLIC_EXPONENT, kExponentBuffer},
            {CKA_EC_POINT, kPointBuffer}};
}

bool IsKey(CK_OBJECT_CLASS objectClass) { return objectClass == CKO_PUBLIC_KEY || objectClass == CKO_PRIVATE_KEY; }

ImportIndex::Bytes ValueOf(const AttributeRead& read) { return read.present ? read.value : ImportIndex::Bytes{}; }

// A CK_ULONG attribute read whole, else fallback.
CK_ULONG UlongOf(const AttributeRead& read, CK_ULONG fallback) {
    if (!read.present || read.value.size() != sizeof(CK_ULONG)) return fallback;
    CK_ULONG value = 0;
    std::memcpy(&value, read.value.data(), sizeof value);
    return value;
}

// What the index needs of an object of this class and key type.
std::vector<Field> NeededFields(CK_OBJECT_CLASS objectClass, CK_KEY_TYPE keyType) {
    if (objectClass == CKO_CERTIFICATE) return {kLabel, kIssuer, kSerial};
    if (!IsKey(objectClass)) return {};
    if (keyType == CKK_RSA) return {kLabel, kId, kModulus, kExponent};
    if (keyType == CKK_EC) return {kLabel, kId, kPoint};
    return {kLabel, kId};
}

// One object in one call, as a rule: the class and key type come back whole or not at
// all (their buffers fit any value), so what did not come back of the rest is asked
// again only when the object's class needs it. A module that answers nothing beside a
// missing attribute is asked again for everything.
Pkcs11Status ReadObject(Pkcs11Session& session, CK_OBJECT_HANDLE handle, std::vector<AttributeRead>& reads) {
    reads = ObjectReads();
    const Pkcs11Status offered = OfferAttributes(session, handle, reads);
    if (!offered.ok()) return offered;
    std::vector<std::size_t> again;
    if (!reads[kClass].answered) {
        for (std::size_t i = 0; i < reads.size(); ++i) again.push_back(i);
        return AskAgain(session, handle, reads, again);
    }
    const CK_OBJECT_CLASS objectClass = UlongOf(reads[kClass], CKO_VENDOR_DEFINED);
    const CK_KEY_TYPE keyType = UlongOf(reads[kKeyType], CKK_VENDOR_DEFINED);
    for (const Field field : NeededFields(objectClass, keyType)) {
        if (!reads[field].answered) again.push_back(field);
    }
    return AskAgain(session, handle, reads, again);
}

std::string LabelOf(const std::vector<AttributeRead>& reads) {
    const ImportIndex::Bytes label = ValueOf(reads[kLabel]);
    return std::string(label.begin(), label.end());
}

ObjectEntry EntryOf(CK_OBJECT_HANDLE handle, CK_OBJECT_CLASS objectClass, const std::string& utf8Label) {
    ObjectEntry entry;
    entry.handle = handle;
    entry.objectClass = objectClass;
    entry.utf8Label = utf8Label;
    entry.shown = LabelToDisplay(utf8Label);
    return entry;
}

ImportIndex::Key KeyOf(CK_OBJECT_HANDLE handle, CK_OBJECT_CLASS objectClass, const std::vector<AttributeRead>& reads) {
    ImportIndex::Key key;
    key.handle = handle;
    key.objectClass = objectClass;
    key.keyType = UlongOf(reads[kKeyType], CKK_VENDOR_DEFINED);
    key.id = ValueOf(reads[kId]);
    key.utf8Label = LabelOf(reads);
    key.value = KeyPublicValue(ValueOf(reads[kModulus]), ValueOf(reads[kExponent]), ValueOf(reads[kPoint]));
    return key;
}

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

bool ImportIndex::LoadedFor(const TokenSlot& slot, bool loggedIn) const {
    return m_loaded && m_loggedIn == loggedIn && m_slot.id == slot.id && m_serialNumber == SerialOf(slot);
}

Pkcs11Status ImportIndex::Load(Pkcs11Session session, const TokenSlot& slot, bool loggedIn) {
    Forget();
    m_session = std::move(session);
    m_slot = slot;
    m_loggedIn = loggedIn;
    return Reload();
}

Pkcs11Status ImportIndex::Reload() {
    Pkcs11Session& session = m_session;
    m_loaded = false;
    m_certificates.clear();
    m_keys.clear();
    m_nameless = 0;
    // Every object the session sees: an object a module was cut short while making may
    // not say yet that it is a token object, and the write journal counts those.
    AttributeTemplate match;
    std::vector<CK_OBJECT_HANDLE> handles;
    Pkcs11Status status = FindObjects(session, match, handles);
    std::vector<AttributeRead> reads;
    for (std::size_t i = 0; status.ok() && i < handles.size(); ++i) {
        status = ReadObject(session, handles[i], reads);
        if (status.rv == CKR_ATTRIBUTE_VALUE_INVALID) {  // SoftHSM2 shows nothing of one cut short before its class
            status.rv = CKR_OK;
            ++m_nameless;
            continue;
        }
        const CK_OBJECT_CLASS objectClass = UlongOf(reads[kClass], CKO_VENDOR_DEFINED);
        if (!status.ok()) continue;
        if (!reads[kLabel].present && !reads[kId].present) ++m_nameless;
        if (IsKey(objectClass)) {
            m_keys.push_back(KeyOf(handles[i], objectClass, reads));
        } else if (objectClass == CKO_CERTIFICATE) {
            m_certificates.push_back({handles[i], ValueOf(reads[kIssuer]), ValueOf(reads[kSerial]), LabelOf(reads)});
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
    m_loggedIn = false;
    m_session.Close();
    m_slot = TokenSlot{};
    m_serialNumber.clear();
    m_certificates.clear();
    m_keys.clear();
    m_nameless = 0;
}

void ImportIndex::HandOver(Pkcs11Session& session, std::vector<ObjectEntry>& objects) {
    objects.clear();
    for (const Certificate& certificate : m_certificates)
        objects.push_back(EntryOf(certificate.handle, CKO_CERTIFICATE, certificate.utf8Label));
    for (const Key& key : m_keys) objects.push_back(EntryOf(key.handle, key.objectClass, key.utf8Label));
    session = std::move(m_session);
    Forget();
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

KeyOnToken ImportIndex::KeyPairOf(const PublicValue& certificate) const {
    return FindKeyByPublicValue(m_keys, m_loggedIn, certificate);
}

void ImportIndex::AddCertificate(CK_OBJECT_HANDLE handle, const Bytes& issuer, const Bytes& serial,
                                 const std::string& utf8Label) {
    if (m_loaded) m_certificates.push_back({handle, issuer, serial, utf8Label});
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
