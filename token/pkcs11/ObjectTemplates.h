// SPDX-License-Identifier: Apache-2.0
// The attribute templates of the objects an import stores: a certificate, and the
// private and public key of a PKCS#12 file. Every usage flag of a key is set
// explicitly, since modules fill those a template leaves out as they please (SoftHSM2
// sets them all to true). Templates point into the parsed data; nothing is copied.
#pragma once

#include <p11-kit/pkcs11.h>

#include <string>

#include "token/pkcs11/AttributeTemplate.h"
#include "x509/Pkcs12File.h"

// CKA_CERTIFICATE_CATEGORY values of PKCS#11 v2.40.
inline constexpr CK_ULONG kCategoryUnspecified = 0;
inline constexpr CK_ULONG kCategoryTokenUser = 1;
inline constexpr CK_ULONG kCategoryAuthority = 2;
// No CKA_CERTIFICATE_CATEGORY at all, for modules that do not know the attribute.
inline constexpr CK_ULONG kCategoryLeftOut = ~CK_ULONG{0};

// A public X.509 certificate token object; CKA_ID is the certificate's key id.
void CertificateTemplate(AttributeTemplate& out, const ParsedCertificate& certificate, const std::string& label,
                         CK_ULONG category);

// The private key: private, sensitive, not extractable; signs; decrypts (RSA) or
// derives (EC); neither wraps nor unwraps.
void PrivateKeyTemplate(AttributeTemplate& out, const KeyMaterial& key, const Bytes& subject, const std::string& label);

// The public key: public; verifies; encrypts (RSA); neither wraps nor derives.
void PublicKeyTemplate(AttributeTemplate& out, const KeyMaterial& key, const Bytes& subject, const std::string& label);
