// SPDX-License-Identifier: Apache-2.0
// What the imports ask of the token before they write: which certificates are there
// already (by issuer and serial number), which keys carry an id (with their labels, to
// name a certificate after its key) and which public value each key holds (to pair a
// certificate with a key made on the token). Searching the token for each of those
// costs a module that reads every object per search (SoftHSM2) a pass over the whole
// token, for every file; the index reads it once, in one listing (one search, and one
// read per object asking at once everything any class of object could answer: class,
// key type, label, id, issuer, serial number, modulus, public exponent and EC point;
// only what the object's class needs and did not fit is asked again), and the library
// keeps it current with its own writes.
//
// It serves one command: the library loads it at the first import after any other call,
// keeps it while imports follow each other with no other call between them (the files
// of one "Importar" press), and drops it at the next call of any other kind and at any
// failure that may have left the token other than it says, so the next command reads
// the token again. It keeps the read/write session it was read in for those imports: a
// module may let every object handle go when the last session on the token closes
// (SoftHSM2 does), and the index names objects by handle. A certificate it says is there
// is checked on the token before an import is skipped for it.
//
// It also keeps each certificate's and key's label, so that it can name them as a
// listing of the token would (ObjectNames.h): the probe that ends the command, when it
// follows the imports at once on the same token, hands the index's session and that view
// to the rebuild (ListingPass.h), which then shows the token as the index read it plus
// the library's own writes, without listing it again.
#pragma once

#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "token/pkcs11/KeyByPublicValue.h"
#include "token/pkcs11/ObjectNames.h"
#include "token/pkcs11/Pkcs11Call.h"
#include "token/pkcs11/Pkcs11Session.h"
#include "token/pkcs11/TokenSlot.h"

class ImportIndex {
public:
    using Bytes = std::vector<std::uint8_t>;

    using Key = IndexedKey;

    // Whether the index was read from the token now in slot (same slot, same serial
    // number), with the private keys listed or not as loggedIn says.
    [[nodiscard]] bool LoadedFor(const TokenSlot& slot, bool loggedIn) const;
    // Keeps the session, open on slot, and reads the token objects it sees; loggedIn: the
    // user is logged in on the token, so its private keys are among them.
    [[nodiscard]] Pkcs11Status Load(Pkcs11Session session, const TokenSlot& slot, bool loggedIn);
    // Reads the token again in the session kept.
    [[nodiscard]] Pkcs11Status Reload();
    // The session the index keeps (open only while it is loaded), and its slot.
    [[nodiscard]] Pkcs11Session& Session() { return m_session; }
    [[nodiscard]] const TokenSlot& Slot() const { return m_slot; }
    // Forgets what was read and closes the session.
    void Forget();
    // Gives its session away, with the certificates and keys as a listing of every object
    // would give them (ListObjects), and forgets the rest. Only while loaded.
    void HandOver(Pkcs11Session& session, std::vector<ObjectEntry>& objects);

    // The certificates with this issuer and serial number, in listing order.
    [[nodiscard]] std::vector<CK_OBJECT_HANDLE> Certificates(const Bytes& issuer, const Bytes& serial) const;
    // The keys of a class with this id, in listing order (none for an empty id).
    [[nodiscard]] std::vector<Key> Keys(CK_OBJECT_CLASS objectClass, const Bytes& id) const;
    // The key pair that holds the certificate's public value (KeyByPublicValue.h).
    [[nodiscard]] KeyOnToken KeyPairOf(const PublicValue& certificate) const;

    // The library's own writes, each object with the label it was stored under.
    void AddCertificate(CK_OBJECT_HANDLE handle, const Bytes& issuer, const Bytes& serial,
                        const std::string& utf8Label);
    void AddKey(Key key);
    void Remove(CK_OBJECT_HANDLE handle);

    // How many nameless objects (ObjectPrint.h: neither CKA_ID nor label) the session saw
    // when it read the token, for the write journal. The library's own writes are never
    // nameless.
    [[nodiscard]] int NamelessCount() const { return m_nameless; }
    // Whether it was read in the user's login (its private objects among what it saw).
    [[nodiscard]] bool ReadInLogin() const { return m_loggedIn; }

private:
    struct Certificate {
        CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
        Bytes issuer;
        Bytes serial;
        std::string utf8Label;  // empty when it has none
    };

    bool m_loaded = false;
    bool m_loggedIn = false;
    Pkcs11Session m_session;
    TokenSlot m_slot;
    Bytes m_serialNumber;
    std::vector<Certificate> m_certificates;
    std::vector<Key> m_keys;
    int m_nameless = 0;
};

// Whether the certificate at handle still has this issuer and serial number (one read):
// another program may have removed it since the index was read.
[[nodiscard]] Pkcs11Status StillThere(Pkcs11Session& session, CK_OBJECT_HANDLE handle, const ImportIndex::Bytes& issuer,
                                      const ImportIndex::Bytes& serial, bool& there);
