// SPDX-License-Identifier: Apache-2.0
// What the imports ask of the token before they write: which certificates are there
// already (by issuer and serial number) and which keys carry an id (with their labels,
// to name a certificate after its key). Searching the token for each of those costs a
// module that reads every object per search (SoftHSM2) a pass over the whole token, for
// every file; the index reads it once, in one listing (one search, one read of class,
// label and id per object and one of issuer and serial number per certificate), and the
// library keeps it current with its own writes.
//
// It serves one command: the library loads it at the first import after any other call,
// keeps it while imports follow each other with no other call between them (the files
// of one "Importar" press), and drops it at the next call of any other kind and at any
// failure, so the next command reads the token again. It keeps the read/write session
// it was read in for those imports: a module may let every object handle go when the
// last session on the token closes (SoftHSM2 does), and the index names objects by
// handle. A certificate it says is there is checked on the token before an import is
// skipped for it.
#pragma once

#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "token/pkcs11/Pkcs11Call.h"
#include "token/pkcs11/Pkcs11Session.h"
#include "token/pkcs11/TokenSlot.h"

class ImportIndex {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Key {
        CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
        CK_OBJECT_CLASS objectClass = CKO_PUBLIC_KEY;
        Bytes id;
        std::string utf8Label;  // empty when the key has none
    };

    // Whether the index was read from the token now in slot (same slot, same serial number).
    [[nodiscard]] bool LoadedFor(const TokenSlot& slot) const;
    // Keeps the session, open on slot, and reads the token objects it sees.
    [[nodiscard]] Pkcs11Status Load(Pkcs11Session session, const TokenSlot& slot);
    // Reads the token again in the session kept.
    [[nodiscard]] Pkcs11Status Reload();
    // The session the index keeps (open only while it is loaded).
    [[nodiscard]] Pkcs11Session& Session() { return m_session; }
    // Forgets what was read and closes the session.
    void Forget();

    // The certificates with this issuer and serial number, in listing order.
    [[nodiscard]] std::vector<CK_OBJECT_HANDLE> Certificates(const Bytes& issuer, const Bytes& serial) const;
    // The keys of a class with this id, in listing order (none for an empty id).
    [[nodiscard]] std::vector<Key> Keys(CK_OBJECT_CLASS objectClass, const Bytes& id) const;

    // The library's own writes.
    void AddCertificate(CK_OBJECT_HANDLE handle, const Bytes& issuer, const Bytes& serial);
    void AddKey(Key key);
    void Remove(CK_OBJECT_HANDLE handle);

private:
    struct Certificate {
        CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
        Bytes issuer;
        Bytes serial;
    };

    bool m_loaded = false;
    Pkcs11Session m_session;
    TokenSlot m_slot;
    Bytes m_serialNumber;
    std::vector<Certificate> m_certificates;
    std::vector<Key> m_keys;
};

// Whether the certificate at handle still has this issuer and serial number (one read):
// another program may have removed it since the index was read.
[[nodiscard]] Pkcs11Status StillThere(Pkcs11Session& session, CK_OBJECT_HANDLE handle, const ImportIndex::Bytes& issuer,
                                      const ImportIndex::Bytes& serial, bool& there);
