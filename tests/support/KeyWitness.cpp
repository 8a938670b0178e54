// SPDX-License-Identifier: Apache-2.0
// The key witness of the token and end-to-end tests.
#include "tests/support/KeyWitness.h"

#include <openssl/x509.h>

#include <stdexcept>

#include "tests/support/Pkcs11ToolProcess.h"
#include "tests/support/TestPki.h"
#include "x509/CertificateFile.h"

namespace {

// Two lower-case digits per byte, high nibble first: {0x0A, 0xF3} gives "0af3", and an empty
// vector gives an empty string.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

// Throws when d2i_X509 cannot read the bytes as a certificate; otherwise true only for an RSA
// public key, so every other key type takes the EC path in SignsForCertificate.
bool IsRsa(const std::vector<std::uint8_t>& der) {
    const unsigned char* cursor = der.data();
    X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    if (certificate == nullptr) throw std::runtime_error("not a certificate");
    const bool rsa = EVP_PKEY_is_a(X509_get0_pubkey(certificate), "RSA") != 0;
    X509_free(certificate);
    return rsa;
}

}  // namespace

// Throws on any FileError from ParseCertificate rather than returning an empty id that a test
// could compare against.
std::string KeyIdHex(const std::vector<std::uint8_t>& certificateDer) {
    ParsedCertificate parsed;
    if (ParseCertificate(certificateDer, parsed) != FileError::None) throw std::runtime_error("unparsable");
    return Hex(parsed.keyId);
}

::testing::AssertionResult SignsForCertificate(const Pkcs11Tool& tool, const std::string& dir, const std::string& pin,
                                               const std::string& idHex,
                                               const std::vector<std::uint8_t>& certificateDer) {
    const bool rsa = IsRsa(certificateDer);
    const std::string data = testpki::WriteFile(dir, "signed.txt", testpki::ToBytes("documento assinado no token"));
    std::string input = data;
    // The ECDSA mechanism signs its input as given, so an EC key is handed the SHA-256 digest of
    // the text; SHA256-RSA-PKCS hashes on its own and is handed the text itself.
    if (!rsa) {
        input = dir + "/signed.hash";
        const ProgramResult hash = RunProgram({"openssl", "dgst", "-sha256", "-binary", "-out", input, data});
        if (hash.exitCode != 0) return ::testing::AssertionFailure() << "openssl dgst: " << hash.output;
    }
    const std::string signature = dir + "/signed.sig";
    std::vector<std::string> sign = {
        "--sign",       "--id", idHex,           "--mechanism", rsa ? "SHA256-RSA-PKCS" : "ECDSA",
        "--input-file", input,  "--output-file", signature,     "--login",
        "--pin",        pin};
    // Without the openssl format, pkcs11-tool writes the ECDSA signature as the raw r and s that
    // PKCS#11 returns, which openssl dgst -verify does not read.
    if (!rsa) sign.insert(sign.end(), {"--signature-format", "openssl"});
    const ProgramResult signedData = tool.Run(sign);
    if (signedData.exitCode != 0) return ::testing::AssertionFailure() << "pkcs11-tool --sign: " << signedData.output;
    // The public key is taken from the certificate itself, so a pass shows that the key under
    // idHex matches this certificate and not merely that it signs.
    const std::string certificatePath = testpki::WriteFile(dir, "signer.cer", certificateDer);
    const ProgramResult publicKey =
        RunProgram({"openssl", "x509", "-inform", "DER", "-in", certificatePath, "-pubkey", "-noout"});
    const std::string publicKeyPath = testpki::WriteFile(dir, "signer-pub.pem", testpki::ToBytes(publicKey.output));
    // Both paths verify the original text with SHA-256; for EC this recomputes the digest that was
    // signed above.
    const ProgramResult verified =
        RunProgram({"openssl", "dgst", "-sha256", "-verify", publicKeyPath, "-signature", signature, data});
    // A pass needs both a zero exit status and "Verified OK" in the captured output.
    if (verified.exitCode != 0 || verified.output.find("Verified OK") == std::string::npos)
        return ::testing::AssertionFailure() << "openssl dgst -verify: " << verified.output;
    return ::testing::AssertionSuccess();
}
