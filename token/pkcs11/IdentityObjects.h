// SPDX-License-Identifier: Apache-2.0
// Which objects on the token make up the identity a name designates: one certificate and
// the keys that belong to it. Deleting an identity destroys exactly these, so another
// identity under the same name, or one whose key a certificate of this name merely
// shares a label with, stays whole.
//
// The certificate is one the name designates (ObjectNames.h); of several, the one of the
// ordinal asked for, counted in the order of their DER. The module's own order may
// change from one session to the next, this one does not, so the certificate the viewer
// shows for a name and ordinal is the one delete takes.
// Its keys are the private and public keys
//   - with its CKA_ID, when it has one, and those whose public value is its public key
//     (RSA modulus and exponent, EC point), whatever their CKA_ID; a private key that
//     holds no public value (EC) goes with a public key so found, by their shared CKA_ID;
//   - for a certificate without CKA_ID that finds no key so, the keys labelled as it is.
// A key that by these same rules belongs to another certificate on the token as well
// (two certificates over one key pair, or one label) is left for that certificate: it is
// destroyed with the last certificate that claims it.
#pragma once

#include <p11-kit/pkcs11.h>

#include <string>
#include <string_view>
#include <vector>

#include "token/pkcs11/Pkcs11Call.h"
#include "token/pkcs11/Pkcs11Session.h"
#include "x509/CertificateFile.h"

struct IdentityObjects {
    CK_OBJECT_HANDLE certificate = CK_INVALID_HANDLE;  // none: the name designates no certificate
    Bytes id;                                          // the certificate's CKA_ID; empty when it has none
    std::vector<CK_OBJECT_HANDLE> privateKeys;
    std::vector<CK_OBJECT_HANDLE> publicKeys;

    [[nodiscard]] bool Found() const { return certificate != CK_INVALID_HANDLE; }
    // Private keys, then public keys, the certificate last: a deletion cut short leaves
    // the certificate listed, so deleting it again finishes the job, and never leaves a
    // private key without it.
    [[nodiscard]] std::vector<CK_OBJECT_HANDLE> DestroyOrder() const;
};

// Several certificates may answer to one name (a renewal keeps the name of the one it
// replaces). They are told apart by an ordinal: their place among them in the order of
// their DER, which the enumerator's listing of that name follows (0 for the first).

// The ordinal-th certificate `name` designates, with its DER; CK_INVALID_HANDLE when none.
[[nodiscard]] Pkcs11Status FindCertificateNamed(Pkcs11Session& session, std::string_view name, int ordinal,
                                                CK_OBJECT_HANDLE& certificate, Bytes& der);

// The identity of the ordinal-th certificate `name` designates. A name that designates
// no such certificate gives an empty selection (Found() false) and CKR_OK; a failed
// search or read gives its status and an empty selection. The session must be logged in
// to see the private keys.
[[nodiscard]] Pkcs11Status SelectIdentity(Pkcs11Session& session, std::string_view name, int ordinal,
                                          IdentityObjects& out);

// For each of the names, and each key of keyClass that the name designates, the ordinal
// of the certificate of that name the key belongs to (by the pairing rules above, before
// other certificates' claims), or -1 when it belongs to none of them or to several:
// owners[n] has one entry per such key of names[n], in no order of its own (the keys of
// one name are not told apart by anything else). The token is read once for all names.
[[nodiscard]] Pkcs11Status KeyOwnersNamed(Pkcs11Session& session, const std::vector<std::string>& names,
                                          CK_OBJECT_CLASS keyClass, std::vector<std::vector<int>>& owners);
