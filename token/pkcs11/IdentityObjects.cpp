// SPDX-License-Identifier: Apache-2.0
// Selecting one identity's objects: one listing of the certificates and keys, each read
// once (label, CKA_ID, public value, in one request per object as a rule), and the
// pairing worked out from what was read through indexes of the keys by CKA_ID, public
// value and label, so that a full token costs no more than its listing.
#include "token/pkcs11/IdentityObjects.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "token/pkcs11/AttributeTemplate.h"
#include "token/pkcs11/LabelText.h"
#include "token/pkcs11/ObjectNames.h"
#include "token/pkcs11/Pkcs11Objects.h"
#include "token/pkcs11/PublicValue.h"

namespace {

// A certificate's first offer; the other values' are the shared ones (Pkcs11Objects.h).
constexpr std::size_t kCertificateBuffer = 4096;

struct ObjectFacts {
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    CK_OBJECT_CLASS objectClass = CKO_DATA;
    Bytes label;  // CKA_LABEL as stored
    Bytes id;     // CKA_ID; empty when the object has none
    Bytes der;    // a certificate's CKA_VALUE
    PublicValue value;
};

// The certificate's reads, and the key's, in this order.
enum CertificateField : std::size_t { kCertLabel, kCertId, kCertValue };
enum KeyField : std::size_t { kKeyType, kKeyLabel, kKeyId, kModulus, kExponent, kPoint };

Bytes ValueOf(AttributeRead& read) { return read.present ? std::move(read.value) : Bytes{}; }

// One object in one call, as a rule; what did not come back is asked again only where it
// may have been too big for its offer. A point is never asked again: no curve's point
// outgrows its offer, and a private key holds none.
Pkcs11Status ReadObject(Pkcs11Session& session, std::vector<AttributeRead>& reads, ObjectFacts& object) {
    const Pkcs11Status offered = OfferAttributes(session, object.handle, reads);
    if (!offered.ok()) return offered;
    std::vector<std::size_t> again;
    if (object.objectClass == CKO_CERTIFICATE) {
        for (std::size_t i = 0; i < reads.size(); ++i) {
            if (!reads[i].answered) again.push_back(i);
        }
    } else {
        CK_KEY_TYPE keyType = CKK_VENDOR_DEFINED;
        if (reads[kKeyType].answered && reads[kKeyType].value.size() == sizeof keyType)
            std::memcpy(&keyType, reads[kKeyType].value.data(), sizeof keyType);
        for (const std::size_t i : {kKeyLabel, kKeyId}) {
            if (!reads[i].answered) again.push_back(i);
        }
        if (keyType != CKK_EC) {
            for (const std::size_t i : {kModulus, kExponent}) {
                if (!reads[i].answered) again.push_back(i);
            }
        }
    }
    return AskAgain(session, object.handle, reads, again);
}

Pkcs11Status ListFacts(Pkcs11Session& session, CK_OBJECT_CLASS objectClass, std::vector<ObjectFacts>& out) {
    AttributeTemplate match;
    match.Ulong(CKA_CLASS, objectClass).Bool(CKA_TOKEN, true);
    std::vector<CK_OBJECT_HANDLE> handles;
    Pkcs11Status status = FindObjects(session, match, handles);
    out.reserve(out.size() + handles.size());
    for (std::size_t i = 0; status.ok() && i < handles.size(); ++i) {
        ObjectFacts object;
        object.handle = handles[i];
        object.objectClass = objectClass;
        std::vector<AttributeRead> reads;
        if (objectClass == CKO_CERTIFICATE) {
            reads = {{CKA_LABEL, kLabelBuffer}, {CKA_ID, kIdBuffer}, {CKA_VALUE, kCertificateBuffer}};
        } else {
            reads = {{CKA_KEY_TYPE, sizeof(CK_KEY_TYPE)},
                     {CKA_LABEL, kLabelBuffer},
                     {CKA_ID, kIdBuffer},
                     {CKA_MODULUS, kModulusBuffer},
                     {CKA_PUBLIC_EXPONENT, kExponentBuffer},
                     {CKA_EC_POINT, kPointBuffer}};
        }
        status = ReadObject(session, reads, object);
        if (!status.ok()) break;
        if (objectClass == CKO_CERTIFICATE) {
            object.label = ValueOf(reads[kCertLabel]);
            object.id = ValueOf(reads[kCertId]);
            object.der = ValueOf(reads[kCertValue]);
            object.value = CertificatePublicValue(object.der);
        } else {
            object.label = ValueOf(reads[kKeyLabel]);
            object.id = ValueOf(reads[kKeyId]);
            object.value = KeyPublicValue(ValueOf(reads[kModulus]), ValueOf(reads[kExponent]), ValueOf(reads[kPoint]));
        }
        out.push_back(std::move(object));
    }
    return status;
}

std::string_view View(const Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// Positions of the keys under one value (an id, a modulus, a point, a label).
class Positions {
public:
    void Add(const Bytes& value, std::size_t position) {
        if (!value.empty()) m_map[View(value)].push_back(position);
    }
    [[nodiscard]] const std::vector<std::size_t>& Of(const Bytes& value) const {
        static const std::vector<std::size_t> kNone;
        if (value.empty()) return kNone;
        const auto found = m_map.find(View(value));
        return found == m_map.end() ? kNone : found->second;
    }

private:
    // The views point into the keys' own bytes, which outlive the index.
    std::unordered_map<std::string_view, std::vector<std::size_t>> m_map;
};

// The keys indexed by what pairs them with a certificate.
class KeyIndex {
public:
    explicit KeyIndex(const std::vector<ObjectFacts>& keys) : m_keys(keys) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const ObjectFacts& key = keys[i];
            m_byId.Add(key.id, i);
            m_byModulus.Add(key.value.modulus, i);
            m_byPoint.Add(key.value.ecPoint, i);
            m_byLabel.Add(key.label, i);
            if (key.objectClass == CKO_PRIVATE_KEY && key.value.Empty()) m_bareByid.Add(key.id, i);
        }
    }

    // The keys the certificate pairs with by itself, before any other certificate's claim
    // (a key may appear twice). A certificate with a CKA_ID never takes keys by label.
    [[nodiscard]] std::vector<std::size_t> KeysOf(const ObjectFacts& certificate) const {
        std::vector<std::size_t> taken = m_byId.Of(certificate.id);
        const std::size_t byId = taken.size();
        AddByValue(certificate.value, taken);
        if (taken.empty() && certificate.id.empty()) return m_byLabel.Of(certificate.label);
        // A private key that holds no public value of its own goes with a public key taken
        // by value, through the CKA_ID the two share; one taken by id is already.
        const std::size_t byValue = taken.size();
        for (std::size_t k = byId; k < byValue; ++k) {
            const ObjectFacts& key = m_keys[taken[k]];
            if (key.objectClass != CKO_PUBLIC_KEY) continue;
            const std::vector<std::size_t>& bare = m_bareByid.Of(key.id);
            taken.insert(taken.end(), bare.begin(), bare.end());
        }
        return taken;
    }

private:
    void AddByValue(const PublicValue& certificate, std::vector<std::size_t>& taken) const {
        if (!certificate.modulus.empty()) {
            for (const std::size_t i : m_byModulus.Of(certificate.modulus)) {
                if (SameKeyPair(m_keys[i].value, certificate)) taken.push_back(i);
            }
            return;
        }
        if (certificate.ecPoint.empty()) return;
        for (const Bytes& point : {certificate.ecPoint, EcPointAttribute(certificate.ecPoint)}) {
            const std::vector<std::size_t>& same = m_byPoint.Of(point);
            taken.insert(taken.end(), same.begin(), same.end());
        }
    }

    const std::vector<ObjectFacts>& m_keys;
    Positions m_byId;
    Positions m_byModulus;
    Positions m_byPoint;
    Positions m_byLabel;
    Positions m_bareByid;  // private keys without a public value
};

// The certificates `name` designates among those listed (ObjectNames.h): those whose
// whole shown label is the name, else those cut to it, in the order of their DER (the
// ordinal counts in this order).
std::vector<const ObjectFacts*> Designated(const std::vector<ObjectFacts>& certificates, std::string_view name) {
    std::vector<std::string> shown;
    shown.reserve(certificates.size());
    for (const ObjectFacts& certificate : certificates) shown.push_back(LabelToDisplay(View(certificate.label)));
    const auto choose = [&](auto designates) {
        std::vector<const ObjectFacts*> chosen;
        for (std::size_t i = 0; i < certificates.size(); ++i) {
            if (designates(shown[i])) chosen.push_back(&certificates[i]);
        }
        std::stable_sort(chosen.begin(), chosen.end(),
                         [](const ObjectFacts* a, const ObjectFacts* b) { return a->der < b->der; });
        return chosen;
    };
    std::vector<const ObjectFacts*> whole = choose([&](const std::string& label) { return label == name; });
    if (!whole.empty()) return whole;
    return choose([&](const std::string& label) {
        return label.size() > kNameLimit && CutDisplayName(label, kNameLimit) == name;
    });
}

// The certificates and keys the session sees, each read once.
Pkcs11Status ListAllFacts(Pkcs11Session& session, std::vector<ObjectFacts>& certificates,
                          std::vector<ObjectFacts>& keys) {
    Pkcs11Status status = ListFacts(session, CKO_CERTIFICATE, certificates);
    if (status.ok()) status = ListFacts(session, CKO_PRIVATE_KEY, keys);
    if (status.ok()) status = ListFacts(session, CKO_PUBLIC_KEY, keys);
    return status;
}

}  // namespace

Pkcs11Status FindCertificateNamed(Pkcs11Session& session, std::string_view name, int ordinal,
                                  CK_OBJECT_HANDLE& certificate, Bytes& der) {
    certificate = CK_INVALID_HANDLE;
    der.clear();
    NameMatch match;
    Pkcs11Status status = FindByName(session, {CKO_CERTIFICATE}, name, match);
    std::vector<std::pair<Bytes, CK_OBJECT_HANDLE>> named;
    for (std::size_t i = 0; status.ok() && i < match.objects.size(); ++i) {
        named.emplace_back(Bytes{}, match.objects[i].handle);
        status = ReadAttribute(session, match.objects[i].handle, CKA_VALUE, named.back().first);
    }
    if (!status.ok() || ordinal < 0 || static_cast<std::size_t>(ordinal) >= named.size()) return status;
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    certificate = named[static_cast<std::size_t>(ordinal)].second;
    der = std::move(named[static_cast<std::size_t>(ordinal)].first);
    return status;
}

std::vector<CK_OBJECT_HANDLE> IdentityObjects::DestroyOrder() const {
    std::vector<CK_OBJECT_HANDLE> order = privateKeys;
    order.insert(order.end(), publicKeys.begin(), publicKeys.end());
    if (Found()) order.push_back(certificate);
    return order;
}

Pkcs11Status SelectIdentity(Pkcs11Session& session, std::string_view name, int ordinal, IdentityObjects& out) {
    out = {};
    std::vector<ObjectFacts> certificates;
    std::vector<ObjectFacts> keys;
    const Pkcs11Status status = ListAllFacts(session, certificates, keys);
    if (!status.ok()) return status;
    const std::vector<const ObjectFacts*> designated = Designated(certificates, name);
    if (ordinal < 0 || static_cast<std::size_t>(ordinal) >= designated.size()) return status;
    const ObjectFacts* chosen = designated[static_cast<std::size_t>(ordinal)];
    const KeyIndex index(keys);
    std::vector<bool> mine(keys.size(), false);
    for (const std::size_t i : index.KeysOf(*chosen)) mine[i] = true;
    std::vector<bool> claimedByOthers(keys.size(), false);
    for (const ObjectFacts& certificate : certificates) {
        if (&certificate == chosen) continue;
        for (const std::size_t i : index.KeysOf(certificate)) claimedByOthers[i] = true;
    }
    out.certificate = chosen->handle;
    out.id = chosen->id;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!mine[i] || claimedByOthers[i]) continue;
        (keys[i].objectClass == CKO_PRIVATE_KEY ? out.privateKeys : out.publicKeys).push_back(keys[i].handle);
    }
    return status;
}

Pkcs11Status KeyOwnersNamed(Pkcs11Session& session, const std::vector<std::string>& names, CK_OBJECT_CLASS keyClass,
                            std::vector<std::vector<int>>& owners) {
    owners.assign(names.size(), {});
    std::vector<ObjectFacts> certificates;
    std::vector<ObjectFacts> keys;
    const Pkcs11Status status = ListAllFacts(session, certificates, keys);
    if (!status.ok()) return status;
    const KeyIndex index(keys);
    std::unordered_map<std::string, std::vector<std::size_t>> keysByName;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].objectClass == keyClass) keysByName[NameOf(View(keys[i].label))].push_back(i);
    }
    // -1: no certificate of the name claims the key; -2: several do.
    std::vector<int> owner(keys.size(), -1);
    for (std::size_t n = 0; n < names.size(); ++n) {
        const std::vector<const ObjectFacts*> designated = Designated(certificates, names[n]);
        for (std::size_t j = 0; j < designated.size(); ++j) {
            const int ordinal = static_cast<int>(j);
            for (const std::size_t i : index.KeysOf(*designated[j])) {
                owner[i] = owner[i] == -1 || owner[i] == ordinal ? ordinal : -2;
            }
        }
        for (const std::size_t i : keysByName[names[n]]) owners[n].push_back(owner[i] < 0 ? -1 : owner[i]);
    }
    return status;
}
