// SPDX-License-Identifier: Apache-2.0
// Importing files onto the token: a certificate (DER or PEM), and a PKCS#12 file with
// its key pair, its certificate and the CA certificates of its chain.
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
// succeeds. A write journal names the certificate before it is stored (WriteJournal.h),
// so one cut short inside the module's call is undone when the library next sees the
// token with a login. The three questions (the key pair, the key of that id, the duplicate) are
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
// again finishes the replacement. Of the file's CA certificates only the chain of its
// own certificate is stored (the issuers reachable from it by name), those already on the
// token skipped; how many others the file carried is told to the import's listener
// (TokenLibrary.h), as is each object stored.
// Before the first object is stored a write journal names them all and the older copy
// (WriteJournal.h), so an import cut short by a kill, a power cut or a pulled-out token
// is undone, or, once its new copy was whole, completed, when the library next sees the
// token; an import the token refuses ends with its journal, its failure reported.
// The file is opened before the token is touched, so a wrong password costs no PIN
// attempt.
#include "token/pkcs11/Pkcs11Library.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "token/pkcs11/CommandJournals.h"
#include "token/pkcs11/CreatedObjects.h"
#include "token/pkcs11/ImportFiles.h"
#include "token/pkcs11/ImportIndex.h"
#include "token/pkcs11/KeyByPublicValue.h"
#include "token/pkcs11/LabelText.h"
#include "token/pkcs11/ObjectPrint.h"
#include "token/pkcs11/ObjectTemplates.h"
#include "token/pkcs11/PinPolicy.h"
#include "token/pkcs11/Pkcs11Objects.h"
#include "token/pkcs11/Pkcs11Results.h"
#include "token/pkcs11/Pkcs11Session.h"
#include "x509/CertificateFile.h"
#include "x509/Pkcs12File.h"

namespace {

constexpr char kDefaultCertificateName[] = "Certificado";
constexpr std::size_t kIdentityObjects = 3;  // the private key, the public key, the certificate

// The subject's common name without the controls a hostile name may carry.
std::string NameFromSubject(const ParsedCertificate& certificate) {
    std::string name = LabelWithoutControls(certificate.commonName);
    return name.empty() ? kDefaultCertificateName : name;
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
    const KeyOnToken key = index.KeyPairOf(CertificatePublicValue(certificate));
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

Superseded SupersededIn(const ImportIndex& index, const Pkcs12Contents& contents) {
    Superseded out;
    for (const ImportIndex::Key& key : index.Keys(CKO_PRIVATE_KEY, contents.key.keyId))
        out.privateKeys.push_back(key.handle);
    for (const ImportIndex::Key& key : index.Keys(CKO_PUBLIC_KEY, contents.key.keyId))
        out.publicKeys.push_back(key.handle);
    out.certificates = index.Certificates(contents.certificate.issuer, contents.certificate.serialNumber);
    return out;
}

using IssuerAndSerial = std::pair<Bytes, Bytes>;

IssuerAndSerial IdentityOf(const ParsedCertificate& certificate) {
    return {certificate.issuer, certificate.serialNumber};
}

// The file's CA certificates in the chain of its own certificate (the issuers reachable
// from it by name), each once, in the file's order; `others` counts the rest, which a
// file may carry by the hundred and which the person did not ask to have on the token.
std::vector<const ParsedCertificate*> ChainOf(const Pkcs12Contents& contents, int& others) {
    std::map<Bytes, std::vector<std::size_t>> bySubject;
    for (std::size_t i = 0; i < contents.caCertificates.size(); ++i)
        bySubject[contents.caCertificates[i].subject].push_back(i);
    std::vector<bool> inChain(contents.caCertificates.size(), false);
    std::set<Bytes> issuersSought;
    std::vector<const Bytes*> toSeek = {&contents.certificate.issuer};
    while (!toSeek.empty()) {
        const Bytes& issuer = *toSeek.back();
        toSeek.pop_back();
        if (!issuersSought.insert(issuer).second) continue;
        const auto found = bySubject.find(issuer);
        if (found == bySubject.end()) continue;
        for (const std::size_t i : found->second) {
            inChain[i] = true;
            toSeek.push_back(&contents.caCertificates[i].issuer);
        }
    }
    std::vector<const ParsedCertificate*> chain;
    std::set<IssuerAndSerial> seen = {IdentityOf(contents.certificate)};
    std::set<IssuerAndSerial> left;
    for (std::size_t i = 0; i < contents.caCertificates.size(); ++i) {
        const ParsedCertificate& authority = contents.caCertificates[i];
        if (!inChain[i]) {
            left.insert(IdentityOf(authority));
        } else if (seen.insert(IdentityOf(authority)).second) {
            chain.push_back(&authority);
        }
    }
    others = static_cast<int>(
        std::count_if(left.begin(), left.end(), [&seen](const IssuerAndSerial& one) { return !seen.contains(one); }));
    return chain;
}

// The chain's CA certificates that are not on the token yet.
Pkcs11Status FindMissingAuthorities(ImportIndex& index, const std::vector<const ParsedCertificate*>& chain,
                                    std::vector<const ParsedCertificate*>& out) {
    for (const ParsedCertificate* authority : chain) {
        bool present = false;
        const Pkcs11Status status = CertificateOnToken(index, *authority, present);
        if (!status.ok()) return status;
        if (!present) out.push_back(authority);
    }
    return {"C_FindObjects", CKR_OK};
}

// The nameless objects the import index saw (those a login shows too, when it was read
// in one): the token's before the command stored anything, as its own writes are named.
void CountNamelessBefore(ImportIndex& index, JournalRecord& journal) {
    journal.namelessBefore = index.NamelessCount();
    journal.countedInLogin = index.ReadInLogin();
}

// Every object the import stores, each with its print, and the older copy it replaces.
// Objects with the print of one it stores are among the older copy (the same CKA_ID, the
// same issuer and serial number), and CA certificates it stores are not on the token.
Pkcs11Status ImportJournal(ImportIndex& index, const Pkcs12Contents& contents, const std::string& label,
                           const Superseded& superseded, const std::vector<const ParsedCertificate*>& authorities,
                           JournalRecord& journal) {
    using Role = JournalObject::Role;
    journal = JournalRecord{};
    journal.token = JournalTokenOf(index.Slot().info);
    CountNamelessBefore(index, journal);
    Pkcs11Session& session = index.Session();
    std::vector<JournalObject> older;
    for (const CK_OBJECT_HANDLE old : superseded.InOrder()) {
        JournalObject object;
        const Pkcs11Status status = ObjectOnToken(session, Role::Superseded, old, object);
        // One another program destroyed since the index was read is not replaced.
        if (status.rv == CKR_OBJECT_HANDLE_INVALID) continue;
        if (!status.ok()) return status;
        older.push_back(std::move(object));
    }
    const Bytes& subject = contents.certificate.subject;
    AttributeTemplate privateKey, publicKey, certificate;
    PrivateKeyTemplate(privateKey, contents.key, subject, label);
    PublicKeyTemplate(publicKey, contents.key, subject, label);
    CertificateTemplate(certificate, contents.certificate, label, kCategoryTokenUser);
    const std::pair<CK_OBJECT_CLASS, const AttributeTemplate*> identity[] = {
        {CKO_PRIVATE_KEY, &privateKey}, {CKO_PUBLIC_KEY, &publicKey}, {CKO_CERTIFICATE, &certificate}};
    for (const auto& [objectClass, object] : identity) {
        JournalObject stored = StoredObject(Role::Identity, objectClass, *object, 0);
        stored.before = static_cast<int>(std::count_if(older.begin(), older.end(), [&](const JournalObject& old) {
            return Compare(stored.print, old.print) == Likeness::Same;
        }));
        journal.objects.push_back(std::move(stored));
    }
    for (const ParsedCertificate* authority : authorities) {
        AttributeTemplate object;
        CertificateTemplate(object, *authority, NameFromSubject(*authority), kCategoryAuthority);
        journal.objects.push_back(StoredObject(Role::Authority, CKO_CERTIFICATE, object, 0));
    }
    journal.objects.insert(journal.objects.end(), older.begin(), older.end());
    return {"C_GetAttributeValue", CKR_OK};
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

// How far an import is, told to the client as each object is stored.
class StoreProgress {
public:
    explicit StoreProgress(std::size_t total) : m_total(static_cast<int>(total)) { ReportObjectsStored(0, m_total); }
    void Stored() { ReportObjectsStored(++m_done, m_total); }

private:
    int m_done = 0;
    int m_total;
};

Pkcs11Status Store(Pkcs11Session& session, AttributeTemplate& object, CreatedObjects& created, CK_OBJECT_HANDLE& handle,
                   StoreProgress& progress) {
    handle = CK_INVALID_HANDLE;
    const Pkcs11Status status = CreateObject(session, object, handle);
    if (!status.ok()) return status;
    created.Add(handle);
    progress.Stored();
    return status;
}

// A key the import stored, as the index would have read it.
ImportIndex::Key StoredKeyEntry(CK_OBJECT_HANDLE handle, CK_OBJECT_CLASS objectClass, const KeyMaterial& key,
                                const std::string& label) {
    ImportIndex::Key entry;
    entry.handle = handle;
    entry.objectClass = objectClass;
    entry.keyType = key.type == KeyMaterial::Type::Rsa ? CKK_RSA : CKK_EC;
    entry.id = key.keyId;
    entry.utf8Label = label;
    const bool point = objectClass == CKO_PUBLIC_KEY && key.type == KeyMaterial::Type::Ec;
    entry.value = KeyPublicValue(key.modulus, key.publicExponent, point ? key.ecPoint : Bytes{});
    return entry;
}

// Stores the key pair and its certificate; the index learns them only once the import
// is whole (`stored` holds them until then).
Pkcs11Status StoreIdentity(Pkcs11Session& session, const Pkcs12Contents& contents, const std::string& label,
                           CreatedObjects& created, std::vector<ImportIndex::Key>& stored,
                           CK_OBJECT_HANDLE& certificate, StoreProgress& progress) {
    const Bytes& subject = contents.certificate.subject;
    AttributeTemplate privateKey;
    PrivateKeyTemplate(privateKey, contents.key, subject, label);
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    Pkcs11Status status = Store(session, privateKey, created, handle, progress);
    if (!status.ok()) return status;
    stored.push_back(StoredKeyEntry(handle, CKO_PRIVATE_KEY, contents.key, label));
    AttributeTemplate publicKey;
    PublicKeyTemplate(publicKey, contents.key, subject, label);
    status = Store(session, publicKey, created, handle, progress);
    if (!status.ok()) return status;
    stored.push_back(StoredKeyEntry(handle, CKO_PUBLIC_KEY, contents.key, label));
    status = CreateCertificate(session, contents.certificate, label, kCategoryTokenUser, certificate);
    if (!status.ok()) return status;
    created.Add(certificate);
    progress.Stored();
    return status;
}

Pkcs11Status StoreAuthorities(Pkcs11Session& session, const std::vector<const ParsedCertificate*>& authorities,
                              CreatedObjects& created, std::vector<CK_OBJECT_HANDLE>& handles,
                              StoreProgress& progress) {
    for (const ParsedCertificate* authority : authorities) {
        CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
        const Pkcs11Status status =
            CreateCertificate(session, *authority, NameFromSubject(*authority), kCategoryAuthority, handle);
        if (!status.ok()) return status;
        created.Add(handle);
        handles.push_back(handle);
        progress.Stored();
    }
    return {"C_CreateObject", CKR_OK};
}

// Whether the object at handle is still the key of that class and id the index listed:
// a handle another program's delete freed may name another object on some modules.
Pkcs11Status StillTheKey(Pkcs11Session& session, CK_OBJECT_HANDLE handle, CK_OBJECT_CLASS objectClass, const Bytes& id,
                         bool& same) {
    same = false;
    std::vector<AttributeRead> reads = {{CKA_CLASS, sizeof(CK_OBJECT_CLASS)}, {CKA_ID, id.size()}};
    const Pkcs11Status status = ReadAttributes(session, handle, reads);
    if (status.rv == CKR_OBJECT_HANDLE_INVALID) return {status.function, CKR_OK};
    if (!status.ok()) return status;
    CK_OBJECT_CLASS read = CKO_VENDOR_DEFINED;
    if (reads[0].present && reads[0].value.size() == sizeof read)
        std::memcpy(&read, reads[0].value.data(), sizeof read);
    same = read == objectClass && reads[1].present && reads[1].value == id;
    return status;
}

// Whether the older copy's object at handle is still there as the index listed it.
Pkcs11Status StillPartOfOlderCopy(Pkcs11Session& session, CK_OBJECT_HANDLE handle, const Superseded& superseded,
                                  const Pkcs12Contents& contents, bool& same) {
    if (std::find(superseded.certificates.begin(), superseded.certificates.end(), handle) !=
        superseded.certificates.end())
        return StillThere(session, handle, contents.certificate.issuer, contents.certificate.serialNumber, same);
    const bool isPrivate =
        std::find(superseded.privateKeys.begin(), superseded.privateKeys.end(), handle) != superseded.privateKeys.end();
    return StillTheKey(session, handle, isPrivate ? CKO_PRIVATE_KEY : CKO_PUBLIC_KEY, contents.key.keyId, same);
}

}  // namespace

int Pkcs11Library::ImportCertificate(const std::string& path) {
    ParsedCertificate certificate;
    const FileError error = ReadCertificateFile(LocalPath(path), certificate);
    if (error != FileError::None) return Fail(DescribeFileError(error), ResultForFile(error));
    const int opened = OpenImportIndex(nullptr);
    if (opened != 0) return opened;
    bool present = false;
    const Pkcs11Status status = CertificateOnToken(m_importIndex, certificate, present);
    if (!status.ok()) return FailImport(status);
    if (present) return 0;

    const std::string label = NameAfterItsKey(m_importIndex, certificate);
    JournalRecord journal;
    const int begun = BeginCertificateJournal(certificate, label, journal);
    if (begun != 0) return begun;
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    const Pkcs11Status created =
        CreateCertificate(m_importIndex.Session(), certificate, label, kCategoryUnspecified, handle);
    if (!created.ok()) {
        m_importIndex.Forget();
        (void)RefuseJournalled(journal.token, created, 0);
        return WriteResultFor(created.rv);
    }
    m_importIndex.AddCertificate(handle, certificate.issuer, certificate.serialNumber, label);
    return EndJournal(journal.token);
}

int Pkcs11Library::BeginCertificateJournal(const ParsedCertificate& certificate, const std::string& label,
                                           JournalRecord& journal) {
    journal = JournalRecord{};
    journal.token = JournalTokenOf(m_importIndex.Slot().info);
    if (!m_journal.Enabled()) return 0;
    AttributeTemplate object;
    CertificateTemplate(object, certificate, label, kCategoryUnspecified);
    CountNamelessBefore(m_importIndex, journal);
    // A certificate of that issuer and serial number is not on the token, or it would not
    // be stored: no object had its print.
    journal.objects.push_back(StoredObject(JournalObject::Role::Identity, CKO_CERTIFICATE, object, 0));
    const int begun = BeginJournal(journal);
    if (begun != 0) m_importIndex.Forget();
    return begun;
}

int Pkcs11Library::OpenImportIndex(const SecretText* pin) {
    TokenSlot slot;
    const Pkcs11Status located = Locate(slot);
    if (!located.ok()) return ResultFor(located.rv);
    if (!slot.Initialised()) return Fail("the token is blank", TOK_ERR_NOT_FORMATTED);
    if (pin != nullptr && !PinLengthAllowed(slot.info, pin->size()))
        return Fail(Pkcs11Fail("PIN length", CKR_PIN_LEN_RANGE), ResultFor(CKR_PIN_LEN_RANGE));
    const bool loggedIn = pin != nullptr || m_held.Holds();
    if (m_importIndex.LoadedFor(slot, loggedIn)) {
        // The held login covers a PIN import; what a cut command left is finished first,
        // and the index read again when that changed the token.
        if (pin == nullptr) return 0;
        if (SettleJournal(slot, true) && m_settled.objects.empty()) return 0;
    }
    Pkcs11Session session;
    const Pkcs11Status opened = Pkcs11Session::Open(Functions(), slot.id, Pkcs11Session::Access::ReadWrite, session);
    if (!opened.ok()) return Fail(opened, pin != nullptr ? ResultFor(opened.rv) : WriteResultFor(opened.rv));
    if (pin != nullptr) {
        const Pkcs11Status login = session.Login(CKU_USER, *pin);
        if (!login.ok()) return Fail(login, ResultFor(login.rv));
        // The first command that carries an accepted PIN finishes what a cut one left.
        (void)SettleJournal(slot, true);
    }
    const Pkcs11Status read = m_importIndex.Load(std::move(session), slot, loggedIn);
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
    const int opened = OpenImportIndex(&pin);
    if (opened != 0) return opened;
    const int result = StorePkcs12(contents, label);
    // A login of the command's own ends with it, as every call's that carries a PIN.
    if (!m_held.Holds()) m_importIndex.Forget();
    return result;
}

int Pkcs11Library::StorePkcs12(const Pkcs12Contents& contents, const std::string& label) {
    Pkcs11Session& session = m_importIndex.Session();
    int leftOut = 0;
    const std::vector<const ParsedCertificate*> chain = ChainOf(contents, leftOut);
    std::vector<const ParsedCertificate*> authorities;
    const Pkcs11Status searched = FindMissingAuthorities(m_importIndex, chain, authorities);
    if (!searched.ok()) return FailImport(searched);
    const Superseded superseded = SupersededIn(m_importIndex, contents);

    // The journal names every object before the first is stored (Pkcs11LibraryJournal.cpp).
    JournalRecord journal;
    const Pkcs11Status printed = ImportJournal(m_importIndex, contents, label, superseded, authorities, journal);
    if (!printed.ok()) return FailImport(printed);
    const int begun = BeginJournal(journal);
    if (begun != 0) {
        m_importIndex.Forget();
        return begun;
    }
    CreatedObjects created(session);
    std::vector<ImportIndex::Key> storedKeys;
    CK_OBJECT_HANDLE certificate = CK_INVALID_HANDLE;
    std::vector<CK_OBJECT_HANDLE> storedAuthorities;
    StoreProgress progress(kIdentityObjects + authorities.size());
    Pkcs11Status stored = StoreIdentity(session, contents, label, created, storedKeys, certificate, progress);
    if (stored.ok()) stored = StoreAuthorities(session, authorities, created, storedAuthorities, progress);
    // The older copy goes only once the new one is whole on disk.
    if (stored.ok()) stored = StoredOnDisk();
    if (stored.ok() && !superseded.empty()) {
        journal.step = JournalRecord::Step::Replacing;
        if (StepJournal(journal) != 0) stored = Pkcs11Fail("write journal", CKR_FUNCTION_FAILED);
    }
    if (!stored.ok()) {
        if (created.Rollback()) (void)EndJournal(journal.token);
        return FailImport(stored);
    }
    created.Commit();
    for (ImportIndex::Key& key : storedKeys) m_importIndex.AddKey(std::move(key));
    m_importIndex.AddCertificate(certificate, contents.certificate.issuer, contents.certificate.serialNumber, label);
    for (std::size_t i = 0; i < storedAuthorities.size(); ++i)
        m_importIndex.AddCertificate(storedAuthorities[i], authorities[i]->issuer, authorities[i]->serialNumber,
                                     NameFromSubject(*authorities[i]));
    // The new identity is complete and stays. An older copy the token refuses to destroy
    // is reported, and stays until an import of the file again; one cut short by a token
    // gone half way is finished from the journal when the token is back.
    for (const CK_OBJECT_HANDLE old : superseded.InOrder()) {
        bool same = false;
        Pkcs11Status destroyed = StillPartOfOlderCopy(session, old, superseded, contents, same);
        if (destroyed.ok() && same) destroyed = DestroyObject(session, old);
        if (!destroyed.ok()) {
            m_importIndex.Forget();
            return RefuseJournalled(journal.token, destroyed, ResultFor(destroyed.rv));
        }
        m_importIndex.Remove(old);
    }
    const int ended = EndJournal(journal.token);
    if (ended == 0) ReportAuthoritiesLeftOut(leftOut);
    return ended;
}
