// Importing files onto the token: a certificate (DER or PEM), and a PKCS#12 file with
// its key pair, its certificate and the CA certificates that travel with it.
//
// A certificate is a public object and is stored without a PIN in a read/write session;
// a token that refuses public writes (write-protected, or one that wants a login for
// any write) answers TOK_ERR_UNSUPPORTED. Its name is the label of a public key already
// on the token with the same CKA_ID (the session is not logged in, and a token shows
// such a session no private key), else the subject's common name, else "Certificado".
// A certificate whose issuer and serial number are already on the token is not stored
// again, and the import succeeds.
//
// A PKCS#12 import is all or nothing: every object it creates is destroyed again if any
// step fails (CreatedObjects.h), and only once everything is stored are the copies of
// the same identity that were there before (the same certificate, keys with the same
// CKA_ID) destroyed, so importing a file again replaces it under the new name instead
// of doubling it. Those are destroyed one by one, keys first and the certificate last;
// when one cannot be, the import reports the failure with the new identity complete
// and what is left of the older copy still listed under its certificate, and importing
// again finishes the replacement. CA certificates already on the token are skipped.
// The file is opened before the token is touched, so a wrong password costs no PIN
// attempt.
#include "token/pkcs11/Pkcs11Library.h"

#include "token/pkcs11/CreatedObjects.h"
#include "token/pkcs11/ImportFiles.h"
#include "token/pkcs11/ObjectTemplates.h"
#include "token/pkcs11/Pkcs11Objects.h"
#include "token/pkcs11/Pkcs11Results.h"
#include "token/pkcs11/Pkcs11Session.h"
#include "token/x509/CertificateFile.h"
#include "token/x509/Pkcs12File.h"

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
// only: the import's session has no login, in which a token shows no private key, and
// each search costs SoftHSM2 a read of every object file.
Pkcs11Status NameForCertificate(Pkcs11Session& session, const ParsedCertificate& certificate, std::string& name) {
    std::vector<CK_OBJECT_HANDLE> keys;
    const Pkcs11Status found = FindKeys(session, CKO_PUBLIC_KEY, certificate.keyId, keys);
    if (!found.ok()) return found;
    for (const CK_OBJECT_HANDLE key : keys) {
        std::string label;
        const Pkcs11Status read = ReadAttribute(session, key, CKA_LABEL, label);
        if (read.rv == CKR_ATTRIBUTE_TYPE_INVALID) continue;  // a key without a label
        // A label that could not be read is no reason to store the certificate under
        // another name.
        if (!read.ok()) return read;
        if (label.empty()) continue;
        name = label;
        return read;
    }
    name = NameFromSubject(certificate);
    return {"C_FindObjects", CKR_OK};
}

// The objects a PKCS#12 import replaces, in the order they are destroyed: keys of the
// same id (private ones first), then the same certificate, so that what a failure half
// way leaves of the older copy still has its certificate, as a deletion does.
Pkcs11Status FindSuperseded(Pkcs11Session& session, const Pkcs12Contents& contents,
                            std::vector<CK_OBJECT_HANDLE>& out) {
    out.clear();
    for (const CK_OBJECT_CLASS objectClass : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY}) {
        std::vector<CK_OBJECT_HANDLE> keys;
        const Pkcs11Status status = FindKeys(session, objectClass, contents.key.keyId, keys);
        if (!status.ok()) return status;
        out.insert(out.end(), keys.begin(), keys.end());
    }
    std::vector<CK_OBJECT_HANDLE> certificates;
    const Pkcs11Status status = FindCertificate(session, contents.certificate, certificates);
    if (!status.ok()) return status;
    out.insert(out.end(), certificates.begin(), certificates.end());
    return status;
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

Pkcs11Status StoreAuthorities(Pkcs11Session& session, const Pkcs12Contents& contents, CreatedObjects& created) {
    for (const ParsedCertificate& authority : contents.caCertificates) {
        std::vector<CK_OBJECT_HANDLE> present;
        Pkcs11Status status = FindCertificate(session, authority, present);
        if (!status.ok()) return status;
        if (!present.empty()) continue;
        status = StoreCertificate(session, authority, NameFromSubject(authority), kCategoryAuthority, created);
        if (!status.ok()) return status;
    }
    return {"C_CreateObject", CKR_OK};
}

}  // namespace

int Pkcs11Library::ImportCertificate(const std::string& path) {
    ParsedCertificate certificate;
    const FileError error = ReadCertificateFile(LocalPath(path), certificate);
    if (error != FileError::None) return Fail(DescribeFileError(error), ResultForFile(error));
    Pkcs11Session session;
    const int opened = OpenTokenSession(Pkcs11Session::Access::ReadWrite, nullptr, session, &ResultFor);
    if (opened != 0) return opened;
    std::vector<CK_OBJECT_HANDLE> present;
    const Pkcs11Status searched = FindCertificate(session, certificate, present);
    if (!searched.ok()) return Fail(searched, ResultFor(searched.rv));
    if (!present.empty()) return 0;

    std::string label;
    const Pkcs11Status named = NameForCertificate(session, certificate, label);
    if (!named.ok()) return Fail(named, ResultFor(named.rv));
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    const Pkcs11Status created = CreateCertificate(session, certificate, label, kCategoryUnspecified, handle);
    if (!created.ok()) return Fail(created, ResultFor(created.rv));
    return 0;
}

int Pkcs11Library::ImportPkcs12(const std::string& path, const SecretText& pin, const SecretText& password,
                                const std::string& label) {
    if (label.empty()) return Fail("TokImportPkcs12: no name", TOK_ERR_BAD_ARGUMENT);
    if (pin.empty()) return Fail("TokImportPkcs12: no PIN", TOK_ERR_PIN_REFUSED);
    Pkcs12Contents contents;
    const FileError error = ReadPkcs12File(LocalPath(path), password.c_str(), contents);
    if (error != FileError::None) return Fail(DescribeFileError(error), ResultForFile(error));
    Pkcs11Session session;
    const int opened = OpenTokenSession(Pkcs11Session::Access::ReadWrite, &pin, session, &ResultFor);
    if (opened != 0) return opened;
    std::vector<CK_OBJECT_HANDLE> superseded;
    const Pkcs11Status searched = FindSuperseded(session, contents, superseded);
    if (!searched.ok()) return Fail(searched, ResultFor(searched.rv));

    CreatedObjects created(session);
    Pkcs11Status stored = StoreIdentity(session, contents, label, created);
    if (stored.ok()) stored = StoreAuthorities(session, contents, created);
    if (!stored.ok()) {
        created.Rollback();
        return Fail(stored, ResultFor(stored.rv));
    }
    created.Commit();
    // The new identity is complete and stays. An older copy that cannot be destroyed is
    // reported: the token holds a double until the import or a deletion is run again.
    for (const CK_OBJECT_HANDLE old : superseded) {
        const Pkcs11Status destroyed = DestroyObject(session, old);
        if (!destroyed.ok()) return Fail(destroyed, ResultFor(destroyed.rv));
    }
    return 0;
}
