// SPDX-License-Identifier: Apache-2.0
// Importing files onto the token: a certificate (DER or PEM), and a PKCS#12 file with
// its key pair, its certificate and the CA certificates that travel with it.
//
// A certificate is a public object. It is stored in the session of the login the
// library holds for the client when there is one (tokens that want a login for any
// write take it then), else in a read/write session without login; a token that
// refuses the write (read-only, write-protected, or wanting a login the client has not
// made) answers TOK_ERR_WRITE_REFUSED, with nothing written. It joins its key pair: a
// key on the token with the certificate's public value (KeyByPublicValue.h; private
// keys are looked at only in the held login, the only session that sees them) gives the
// certificate its CKA_ID and label. Without such a key, the CKA_ID is the SHA-1 of the
// public key and the name the label of a public key already on the token with that
// CKA_ID, else the subject's common name, else "Certificado". A certificate whose issuer
// and serial number are already on the token is not stored again, and the import
// succeeds. The three questions (the key pair, the key of that id, the duplicate) are
// answered from the import index (ImportIndex.h), read once for the files of one
// command; a certificate the index says is there is read on the token before the file
// is let go.
//
// A PKCS#12 import is all or nothing: every object it creates is destroyed again if any
// step fails (CreatedObjects.h), and only once everything is stored are the copies of
// the same identity that were there before (the same certificate, keys with the same
// CKA_ID) destroyed, so importing a file again replaces it under the new name instead
// of doubling it. Those are destroyed one by one, keys first and the certificate last;
// when one cannot be, the import reports the failure with the new identity complete
// and what is left of the older copy still listed under its certificate, and importing
// again finishes the replacement. CA certificates already on the token are skipped.
// Before the first object is stored a write journal names them all (WriteJournal.h),
// so an import cut short by a kill, a power cut or a pulled-out token is undone, or,
// once its new copy was whole, completed, when the library next sees the token.
// The file is opened before the token is touched, so a wrong password costs no PIN
// attempt.
#include "token/pkcs11/Pkcs11Library.h"

#include <algorithm>

#include "token/pkcs11/CommandJournals.h"
#include "token/pkcs11/CreatedObjects.h"
#include "token/pkcs11/ImportFiles.h"
#include "token/pkcs11/ImportIndex.h"
#include "token/pkcs11/KeyByPublicValue.h"
#include "token/pkcs11/ObjectTemplates.h"
#include "token/pkcs11/Pkcs11Objects.h"
#include "token/pkcs11/Pkcs11Results.h"
#include "token/pkcs11/Pkcs11Session.h"
#include "x509/CertificateFile.h"
#include "x509/Pkcs12File.h"

namespace {

constexpr char kDefaultCertificateName[] = "Certificado";

Pkcs11Status FindCertificate(Pkcs11Session& session, const ParsedCertificate& certificate,
                             std::vector<CK_OBJECT_HANDLE>& out) {
    AttributeTemplate match;
    match.Ulong(CKA_CLASS, CKO_CERTIFICATE)
        .Bool(CKA_TOKEN, true)
        .Binary(CKA_ISSUER, certificate.issuer)
        .Binary(CKA_SERIAL_NUMBER, certificate.serialNumber);
    return FindObjects(session, match, out);
}

// Keys of one class whose CKA_ID is keyId (none for an empty id).
Pkcs11Status FindKeys(Pkcs11Session& session, CK_OBJECT_CLASS objectClass, const Bytes& keyId,
                      std::vector<CK_OBJECT_HANDLE>& out) {
    out.clear();
    if (keyId.empty()) return {"C_FindObjects", CKR_OK};
    AttributeTemplate match;
    match.Ulong(CKA_CLASS, objectClass).Bool(CKA_TOKEN, true).Binary(CKA_ID, keyId);
    return FindObjects(session, match, out);
}

std::string NameFromSubject(const ParsedCertificate& certificate) {
    return certificate.commonName.empty() ? kDefaultCertificateName : certificate.commonName;
}

// The label of a public key of the same CKA_ID, else the subject's name. Public keys
// only: the import's session has no login, in which a token shows no private key.
std::string NameForCertificate(const ImportIndex& index, const ParsedCertificate& certificate) {
    for (const ImportIndex::Key& key : index.Keys(CKO_PUBLIC_KEY, certificate.keyId)) {
        if (!key.utf8Label.empty()) return key.utf8Label;  // a key without a label names nothing
    }
    return NameFromSubject(certificate);
}

// Whether the certificate is on the token: the index's answer, each certificate it
// names read on the token first. When none of them is there any more (another program
// removed it since the index was read), the token is read again and asked once more.
Pkcs11Status CertificateOnToken(ImportIndex& index, const ParsedCertificate& certificate, bool& present) {
    present = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::vector<CK_OBJECT_HANDLE> listed = index.Certificates(certificate.issuer, certificate.serialNumber);
        if (listed.empty()) return {"C_FindObjects", CKR_OK};
        for (const CK_OBJECT_HANDLE handle : listed) {
            const Pkcs11Status status =
                StillThere(index.Session(), handle, certificate.issuer, certificate.serialNumber, present);
            if (!status.ok() || present) return status;
        }
        const Pkcs11Status reloaded = index.Reload();
        if (!reloaded.ok()) return reloaded;
    }
    return {"C_FindObjects", CKR_OK};
}

// The certificate's CKA_ID and label from the key pair it belongs to, when that is on
// the token; else today's naming, with the SHA-1 of the public key as CKA_ID.
std::string NameAfterItsKey(const ImportIndex& index, ParsedCertificate& certificate) {
    const KeyOnToken key = index.KeyPairOf(CertificatePublicValue(certificate.der));
    if (!key.id.empty()) certificate.keyId = key.id;
    return key.label.empty() ? NameForCertificate(index, certificate) : key.label;
}

// The objects a PKCS#12 import replaces: keys of the same id and the same certificate.
struct Superseded {
    std::vector<CK_OBJECT_HANDLE> privateKeys;
    std::vector<CK_OBJECT_HANDLE> publicKeys;
    std::vector<CK_OBJECT_HANDLE> certificates;

    [[nodiscard]] bool empty() const { return privateKeys.empty() && publicKeys.empty() && certificates.empty(); }
    // In the order they are destroyed: private keys, public keys, then the certificate, so
    // that what a failure half way leaves of the older copy still has its certificate, as
    // a deletion does.
    [[nodiscard]] std::vector<CK_OBJECT_HANDLE> InOrder() const {
        std::vector<CK_OBJECT_HANDLE> out = privateKeys;
        out.insert(out.end(), publicKeys.begin(), publicKeys.end());
        out.insert(out.end(), certificates.begin(), certificates.end());
        return out;
    }
};

Pkcs11Status FindSuperseded(Pkcs11Session& session, const Pkcs12Contents& contents, Superseded& out) {
    Pkcs11Status status = FindKeys(session, CKO_PRIVATE_KEY, contents.key.keyId, out.privateKeys);
    if (status.ok()) status = FindKeys(session, CKO_PUBLIC_KEY, contents.key.keyId, out.publicKeys);
    if (status.ok()) status = FindCertificate(session, contents.certificate, out.certificates);
    return status;
}

bool SameCertificate(const ParsedCertificate* a, const ParsedCertificate& b) {
    return a->issuer == b.issuer && a->serialNumber == b.serialNumber;
}

// The file's CA certificates that are not on the token yet, each once.
Pkcs11Status FindMissingAuthorities(Pkcs11Session& session, const Pkcs12Contents& contents,
                                    std::vector<const ParsedCertificate*>& out) {
    for (const ParsedCertificate& authority : contents.caCertificates) {
        if (std::any_of(out.begin(), out.end(), [&](const auto* taken) { return SameCertificate(taken, authority); }))
            continue;
        std::vector<CK_OBJECT_HANDLE> present;
        const Pkcs11Status status = FindCertificate(session, authority, present);
        if (!status.ok()) return status;
        if (present.empty()) out.push_back(&authority);
    }
    return {"C_FindObjects", CKR_OK};
}

int CountOf(const std::vector<CK_OBJECT_HANDLE>& objects) { return static_cast<int>(objects.size()); }

// Every object the import stores, with how many of its kind were there before.
JournalRecord ImportJournal(const TokenSlot& slot, const Pkcs12Contents& contents, const std::string& label,
                            const Superseded& superseded, const std::vector<const ParsedCertificate*>& authorities) {
    JournalRecord journal;
    journal.token = JournalTokenOf(slot.info);
    const Bytes& id = contents.key.keyId;
    journal.objects.push_back(StoredKey(CKO_PRIVATE_KEY, id, label, CountOf(superseded.privateKeys)));
    journal.objects.push_back(StoredKey(CKO_PUBLIC_KEY, id, label, CountOf(superseded.publicKeys)));
    journal.objects.push_back(StoredCertificate(JournalObject::Role::Identity, contents.certificate, label,
                                                CountOf(superseded.certificates)));
    for (const ParsedCertificate* authority : authorities)
        journal.objects.push_back(
            StoredCertificate(JournalObject::Role::Authority, *authority, NameFromSubject(*authority), 0));
    return journal;
}

// The certificate category is younger than some modules: opencryptoki's software token
// answers CKR_ATTRIBUTE_TYPE_INVALID to it, and is given the certificate without it.
Pkcs11Status CreateCertificate(Pkcs11Session& session, const ParsedCertificate& certificate, const std::string& label,
                               CK_ULONG category, CK_OBJECT_HANDLE& handle) {
    AttributeTemplate object;
    CertificateTemplate(object, certificate, label, category);
    const Pkcs11Status status = CreateObject(session, object, handle);
    if (status.rv != CKR_ATTRIBUTE_TYPE_INVALID) return status;
    AttributeTemplate plain;
    CertificateTemplate(plain, certificate, label, kCategoryLeftOut);
    return CreateObject(session, plain, handle);
}

Pkcs11Status StoreCertificate(Pkcs11Session& session, const ParsedCertificate& certificate, const std::string& label,
                              CK_ULONG category, CreatedObjects& created) {
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    const Pkcs11Status status = CreateCertificate(session, certificate, label, category, handle);
    if (status.ok()) created.Add(handle);
    return status;
}

Pkcs11Status Store(Pkcs11Session& session, AttributeTemplate& object, CreatedObjects& created) {
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    const Pkcs11Status status = CreateObject(session, object, handle);
    if (status.ok()) created.Add(handle);
    return status;
}

Pkcs11Status StoreIdentity(Pkcs11Session& session, const Pkcs12Contents& contents, const std::string& label,
                           CreatedObjects& created) {
    const Bytes& subject = contents.certificate.subject;
    AttributeTemplate privateKey;
    PrivateKeyTemplate(privateKey, contents.key, subject, label);
    Pkcs11Status status = Store(session, privateKey, created);
    if (!status.ok()) return status;
    AttributeTemplate publicKey;
    PublicKeyTemplate(publicKey, contents.key, subject, label);
    status = Store(session, publicKey, created);
    if (!status.ok()) return status;
    return StoreCertificate(session, contents.certificate, label, kCategoryTokenUser, created);
}

Pkcs11Status StoreAuthorities(Pkcs11Session& session, const std::vector<const ParsedCertificate*>& authorities,
                              CreatedObjects& created) {
    for (const ParsedCertificate* authority : authorities) {
        const Pkcs11Status status =
            StoreCertificate(session, *authority, NameFromSubject(*authority), kCategoryAuthority, created);
        if (!status.ok()) return status;
    }
    return {"C_CreateObject", CKR_OK};
}

}  // namespace

int Pkcs11Library::ImportCertificate(const std::string& path) {
    ParsedCertificate certificate;
    const FileError error = ReadCertificateFile(LocalPath(path), certificate);
    if (error != FileError::None) return Fail(DescribeFileError(error), ResultForFile(error));
    const int opened = OpenImportIndex();
    if (opened != 0) return opened;
    bool present = false;
    const Pkcs11Status status = CertificateOnToken(m_importIndex, certificate, present);
    if (!status.ok()) return FailImport(status);
    if (present) return 0;

    const std::string label = NameAfterItsKey(m_importIndex, certificate);
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    const Pkcs11Status created =
        CreateCertificate(m_importIndex.Session(), certificate, label, kCategoryUnspecified, handle);
    if (!created.ok()) {
        (void)FailImport(created);
        return WriteResultFor(created.rv);
    }
    m_importIndex.AddCertificate(handle, certificate.issuer, certificate.serialNumber);
    return 0;
}

int Pkcs11Library::OpenImportIndex() {
    TokenSlot slot;
    const Pkcs11Status located = Locate(slot);
    if (!located.ok()) return ResultFor(located.rv);
    if (!slot.Initialised()) return Fail("the token is blank", TOK_ERR_NOT_FORMATTED);
    if (m_importIndex.LoadedFor(slot, m_held.Holds())) return 0;
    Pkcs11Session session;
    const Pkcs11Status opened = Pkcs11Session::Open(Functions(), slot.id, Pkcs11Session::Access::ReadWrite, session);
    if (!opened.ok()) return Fail(opened, WriteResultFor(opened.rv));
    const Pkcs11Status read = m_importIndex.Load(std::move(session), slot, m_held.Holds());
    if (!read.ok()) return FailImport(read);
    return 0;
}

int Pkcs11Library::FailImport(const Pkcs11Status& status) {
    m_importIndex.Forget();  // what failed may have left the token other than the index says
    return Fail(status, ResultFor(status.rv));
}

int Pkcs11Library::ImportPkcs12(const std::string& path, const SecretText& pin, const SecretText& password,
                                const std::string& label) {
    if (label.empty()) return Fail("TokImportPkcs12: no name", TOK_ERR_BAD_ARGUMENT);
    if (pin.empty()) return Fail("TokImportPkcs12: no PIN", TOK_ERR_PIN_REFUSED);
    Pkcs12Contents contents;
    const FileError error = ReadPkcs12File(LocalPath(path), password.c_str(), contents);
    if (error != FileError::None) return Fail(DescribeFileError(error), ResultForFile(error));
    Pkcs11Session session;
    TokenSlot slot;
    const int opened = OpenTokenSession(Pkcs11Session::Access::ReadWrite, &pin, session, &ResultFor, &slot);
    if (opened != 0) return opened;
    Superseded superseded;
    std::vector<const ParsedCertificate*> authorities;
    Pkcs11Status searched = FindSuperseded(session, contents, superseded);
    if (searched.ok()) searched = FindMissingAuthorities(session, contents, authorities);
    if (!searched.ok()) return Fail(searched, ResultFor(searched.rv));

    // The journal names every object before the first is stored (Pkcs11LibraryJournal.cpp).
    JournalRecord journal = ImportJournal(slot, contents, label, superseded, authorities);
    const int begun = BeginJournal(journal);
    if (begun != 0) return begun;
    CreatedObjects created(session);
    Pkcs11Status stored = StoreIdentity(session, contents, label, created);
    if (stored.ok()) stored = StoreAuthorities(session, authorities, created);
    // The older copy goes only once the new one is whole on disk.
    if (stored.ok()) stored = StoredOnDisk();
    if (stored.ok() && !superseded.empty()) {
        journal.step = JournalRecord::Step::Replacing;
        if (StepJournal(journal) != 0) stored = Pkcs11Fail("write journal", CKR_FUNCTION_FAILED);
    }
    if (!stored.ok()) {
        if (created.Rollback()) (void)EndJournal(journal.token);
        return Fail(stored, ResultFor(stored.rv));
    }
    created.Commit();
    // The new identity is complete and stays. An older copy that cannot be destroyed is
    // reported, and the journal kept: the next command with the PIN destroys the rest.
    for (const CK_OBJECT_HANDLE old : superseded.InOrder()) {
        const Pkcs11Status destroyed = DestroyObject(session, old);
        if (!destroyed.ok()) return Fail(destroyed, ResultFor(destroyed.rv));
    }
    return EndJournal(journal.token);
}
