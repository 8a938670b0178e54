// SPDX-License-Identifier: Apache-2.0
// Certificates and key material for the benchmark tokens.
#include "bench/Identities.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "bench/RawPkcs11.h"
#include "tests/support/TestPki.h"
#include "token/pkcs11/AttributeTemplate.h"
#include "token/pkcs11/ObjectTemplates.h"
#include "x509/KeyId.h"

namespace {

// The one password that both writes and reads back each PKCS#12 file made in KeyFromPkcs12; no
// file made with it leaves this process.
constexpr char kTransportPassword[] = "bancada";

// The serial is printed as uppercase hex for testpki, so serial 255 becomes "FF" and 5000 becomes
// "1388"; a null key is handed on as it is, which is what IdentityCertificate passes.
Bytes CertificateOver(const std::string& label, int serial, const testpki::KeyPtr& key) {
    testpki::CertificateOptions options;
    options.keyType = testpki::KeyType::EcP256;
    options.key = key;
    options.commonName = label;
    char serialHex[24];
    std::snprintf(serialHex, sizeof serialHex, "%X", serial);
    options.serialHex = serialHex;
    return testpki::MakeCertificate(options).der;
}

// Writes the key into a PKCS#12 file and parses it back, so the KeyMaterial is exactly what the
// client's import parse yields rather than one built by hand; a file that does not parse throws.
KeyMaterial KeyFromPkcs12(const Bytes& holder, const testpki::KeyPtr& key) {
    const Bytes file = testpki::MakePkcs12(holder, key, kTransportPassword);
    Pkcs12Contents contents;
    if (ParsePkcs12(file, kTransportPassword, contents) != FileError::None)
        throw std::runtime_error("the benchmark key does not read back from PKCS#12");
    return std::move(contents.key);
}

// The new object's handle is dropped; RequireOk reports a failed C_CreateObject under that name.
void CreateObject(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE session, AttributeTemplate& object) {
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    RequireOk(f->C_CreateObject(session, object.Data(), object.Count(), &handle), "C_CreateObject");
}

}  // namespace

// "%04d" pads to four digits, so index 7 gives "0007" and labels sort by number; from 10000 on the
// width grows and that order no longer holds.
std::string IdentityLabel(const std::string& prefix, int index) {
    char number[16];
    std::snprintf(number, sizeof number, "%04d", index);
    return prefix + " " + number;
}

Bytes IdentityCertificate(const std::string& label, int serial) { return CertificateOver(label, serial, nullptr); }

ParsedCertificate ParseIdentity(const Bytes& der) {
    ParsedCertificate parsed;
    if (ParseCertificate(der, parsed) != FileError::None)
        throw std::runtime_error("a benchmark certificate does not parse");
    return parsed;
}

// The certificate only carries the shared key through the PKCS#12 round trip; its label and serial
// play no other part.
KeyMaterial SharedKeyMaterial() {
    return KeyFromPkcs12(IdentityCertificate("Chave", 1), testpki::SharedKey(testpki::KeyType::EcP256));
}

OwnIdentity MakeOwnIdentity(const std::string& label, int serial) {
    const testpki::KeyPtr key = testpki::MakeKey(testpki::KeyType::EcP256);
    OwnIdentity identity;
    identity.der = CertificateOver(label, serial, key);
    identity.key = KeyFromPkcs12(identity.der, key);
    return identity;
}

// Numbering starts at 1, so index 0 is labelled "0001" and StoreBenchIdentity gives it serial 1.
std::string BenchIdentityLabel(int index) { return IdentityLabel("Titular", index + 1); }

void StoreBenchIdentity(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE session, int index) {
    const std::string label = BenchIdentityLabel(index);
    OwnIdentity identity = MakeOwnIdentity(label, index + 1);
    ParsedCertificate certificate = ParseIdentity(identity.der);
    // The id is the SHA-1 of the label, not the certificate's own key id, and it is copied onto
    // the key before the templates are built, so the private key, public key and certificate share
    // one id that differs from label to label.
    certificate.keyId = Sha1Of(Bytes(label.begin(), label.end()));
    identity.key.keyId = certificate.keyId;
    // The three objects are created in this order; if a later C_CreateObject fails, the objects
    // already created stay on the token.
    AttributeTemplate privateKey;
    PrivateKeyTemplate(privateKey, identity.key, certificate.subject, label);
    CreateObject(f, session, privateKey);
    AttributeTemplate publicKey;
    PublicKeyTemplate(publicKey, identity.key, certificate.subject, label);
    CreateObject(f, session, publicKey);
    AttributeTemplate object;
    CertificateTemplate(object, certificate, label, kCategoryTokenUser);
    CreateObject(f, session, object);
}
