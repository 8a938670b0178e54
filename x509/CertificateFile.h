// SPDX-License-Identifier: Apache-2.0
// Reading certificate files people receive (DER or PEM X.509) into what a token stores.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

enum class FileError {
    None,
    Unreadable,      // missing, no permission, read error
    NotRegularFile,  // a directory, a device, a pipe
    TooLarge,        // over kMaxInputFileSize
    Empty,
    NotCertificate,  // not a DER or PEM X.509 certificate (a key, random bytes, ...)
    WrongPassword,   // PKCS#12: the password does not open the file
    Damaged,         // PKCS#12: truncated or malformed
    Unsupported,     // PKCS#12: a key type or algorithm we cannot store
};

constexpr std::size_t kMaxInputFileSize = 1024 * 1024;  // 1 MiB: far above any certificate or PKCS#12

struct ParsedCertificate {
    Bytes der;               // the whole certificate, DER
    Bytes subject;           // DER of the subject Name
    Bytes issuer;            // DER of the issuer Name
    Bytes serialNumber;      // DER of the serial INTEGER (tag, length, value), as PKCS#11 stores it
    Bytes keyId;             // SHA-1 of the public key: RSA modulus bytes, or the raw EC point
    std::string commonName;  // UTF-8; empty when the subject has none
    // The public key's value: the RSA modulus and public exponent (unsigned big-endian,
    // no leading zeros), or the uncompressed EC point; all empty for other key types.
    Bytes rsaModulus;
    Bytes rsaExponent;
    Bytes ecPoint;
};

// Reads a whole regular file of at most kMaxInputFileSize bytes.
FileError ReadInputFile(const std::string& path, Bytes& out);

// Parses DER, or PEM ("-----BEGIN CERTIFICATE-----"). Exactly one certificate.
FileError ParseCertificate(const Bytes& data, ParsedCertificate& out);
FileError ReadCertificateFile(const std::string& path, ParsedCertificate& out);
