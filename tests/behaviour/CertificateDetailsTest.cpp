// SPDX-License-Identifier: Apache-2.0
// What the certificate viewer shows: names, dates and the validity statement, algorithms,
// fingerprints, extensions and the ICP-Brasil identity fields, and how broken input reads.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TestPki.h"
#include "x509/CertificateDetails.h"

namespace {

using testpki::CertificateOptions;
using testpki::IcpCompany;
using testpki::IcpPerson;
using testpki::KeyType;
using testpki::MakeCertificate;
using testpki::OtherName;
using testpki::ScopedTimeZone;
using testpki::TestCertificate;
using testpki::UtcName;

constexpr std::time_t kMarch5th2024Noon = 1709640000;  // 05/03/2024 12:00:00 UTC
constexpr long kDay = 24 * 3600;

// Decodes the whole DER of a test certificate, judged against a fixed clock (noon UTC on
// 05/03/2024) unless a test passes its own instant, so expectations about validity do not drift
// with the real date.
CertificateDetails Decode(const TestCertificate& certificate, std::time_t now = kMarch5th2024Noon) {
    return DecodeCertificateDetails(certificate.der.data(), certificate.der.size(), now);
}

// A referenceTime of 0 counts as unset and is replaced by the fixed noon, so the validity window
// MakeCertificate lays out always contains the instant Decode judges against.
CertificateDetails DecodeOptions(CertificateOptions options) {
    if (options.referenceTime == 0) options.referenceTime = kMarch5th2024Noon;
    return Decode(MakeCertificate(options));
}

// Flattens the decoded name/value pairs to "name=value" strings, so a whole ordered list can be
// compared in one EXPECT_EQ.
std::vector<std::string> Texts(const std::vector<CertificateField>& fields) {
    std::vector<std::string> texts;
    for (const CertificateField& field : fields) texts.push_back(field.name + "=" + field.value);
    return texts;
}

// Builds the expected fingerprint independently with OpenSSL: uppercase hex pairs joined by
// colons, e.g. three digest bytes give "AB:CD:EF", so SHA-256 yields 32 pairs and 31 colons.
std::string HexDigest(const EVP_MD* digest, const testpki::Bytes& data) {
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), value, &size, digest, nullptr);
    std::string text;
    // Room for ":XX" plus the terminating NUL; the first byte is printed without the leading
    // colon.
    char byte[4];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : ":%02X", value[i]);
        text += byte;
    }
    return text;
}

// ---- Names, serial, dates ---------------------------------------------------------------

TEST(CertificateDetailsTest, NamesSerialVersionAndDates) {
    // Pins TZ to UTC for the scope so the formatted dates carry UTC clock times and the zone name
    // UtcName() returns.
    const ScopedTimeZone utc("UTC");
    const TestCertificate ca = MakeCertificate({.keyType = KeyType::Rsa2048,
                                                .commonName = "AC Teste v5",
                                                .extraSubject = {{"O", "ICP-Brasil"}, {"C", "BR"}},
                                                .basicConstraints = "critical,CA:TRUE,pathlen:0"});
    // The comma in the common name and the accented letters test escaping in the one-line form and
    // UTF-8 text in the field lists.
    const TestCertificate user = MakeCertificate({.commonName = "José da Silva, Jr.",
                                                  .extraSubject = {{"OU", "Ação"}, {"O", "Empresa"}, {"C", "BR"}},
                                                  .serialHex = "0A1B2C3D4E5F60718293",
                                                  .referenceTime = kMarch5th2024Noon,
                                                  .notBeforeOffset = -kDay,
                                                  .notAfterOffset = 365 * kDay + 3723,
                                                  .issuer = &ca});
    // notBeforeOffset -kDay gives 04/03/2024 12:00:00; notAfterOffset 365 days plus 3723 s (1 h 2
    // min 3 s) gives 05/03/2025 13:02:03, since 29/02/2024 lies before the start.
    const CertificateDetails details = Decode(user);
    ASSERT_TRUE(details.ok) << details.error;
    EXPECT_EQ(Texts(details.subject),
              (std::vector<std::string>{"CN=José da Silva, Jr.", "OU=Ação", "O=Empresa", "C=BR"}));
    EXPECT_EQ(Texts(details.issuer), (std::vector<std::string>{"CN=AC Teste v5", "O=ICP-Brasil", "C=BR"}));
    // The field lists keep the order given at creation, while the one-line forms run the other way
    // (C first), and the comma inside the CN is escaped as "\,".
    EXPECT_EQ(details.subjectLine, "C=BR, O=Empresa, OU=Ação, CN=José da Silva\\, Jr.");
    EXPECT_EQ(details.issuerLine, "C=BR, O=ICP-Brasil, CN=AC Teste v5");
    // The serial keeps its leading zero byte and reads as colon-separated uppercase pairs.
    EXPECT_EQ(details.serialNumber, "0A:1B:2C:3D:4E:5F:60:71:82:93");
    EXPECT_EQ(details.version, 3);
    EXPECT_EQ(details.notBefore, "04/03/2024 12:00:00 " + UtcName());
    EXPECT_EQ(details.notAfter, "05/03/2025 13:02:03 " + UtcName());
    // An end-entity certificate without the extension gives an empty text; the two lines below
    // cover a CA with a path length and an explicit CA:FALSE.
    EXPECT_EQ(details.basicConstraints, "");
    EXPECT_EQ(Decode(ca).basicConstraints, "CA: sim, comprimento do caminho: 0");
    EXPECT_EQ(DecodeOptions({.basicConstraints = "CA:FALSE"}).basicConstraints, "CA: não");
}

// The version shown is the encoded field plus one; a field whose version would not fit a positive
// int, or a negative one, reads as 0 while the rest of the certificate still decodes.
TEST(CertificateDetailsTest, VersionIsTheFieldPlusOneOrNoneWhenOutOfRange) {
    const TestCertificate certificate = MakeCertificate({.referenceTime = kMarch5th2024Noon});
    const testpki::Bytes v3 = {0xA0, 0x03, 0x02, 0x01, 0x02};  // [0] { INTEGER 2 }
    struct Case {
        const char* what;
        testpki::Bytes field;
        int version;
    };
    // INT_MAX - 1 is the largest field that still gives a version (INT_MAX); INT_MAX itself,
    // values past an int or a long, and -5 all give 0.
    const Case cases[] = {
        {"v1", {0xA0, 0x03, 0x02, 0x01, 0x00}, 1},
        {"v3", v3, 3},
        {"field 9", {0xA0, 0x03, 0x02, 0x01, 0x09}, 10},
        {"field INT_MAX - 1", {0xA0, 0x06, 0x02, 0x04, 0x7F, 0xFF, 0xFF, 0xFE}, INT_MAX},
        {"field INT_MAX", {0xA0, 0x06, 0x02, 0x04, 0x7F, 0xFF, 0xFF, 0xFF}, 0},
        {"field 2^32 (0 once cut down to an int)", {0xA0, 0x07, 0x02, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00}, 0},
        {"field LONG_MAX", {0xA0, 0x0A, 0x02, 0x08, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {"field past a long", {0xA0, 0x0B, 0x02, 0x09, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0},
        {"field -5", {0xA0, 0x03, 0x02, 0x01, 0xFB}, 0},
    };
    for (const Case& c : cases) {
        // Swaps the v3 version field inside the TBS part for each case's field.
        const testpki::Bytes der = testpki::ReplaceInTbs(certificate.der, v3, c.field);
        const CertificateDetails details = DecodeCertificateDetails(der.data(), der.size(), kMarch5th2024Noon);
        ASSERT_TRUE(details.ok) << c.what << ": " << details.error;
        EXPECT_EQ(details.version, c.version) << c.what;
        // The subject still decoding shows that a strange version does not derail the parse of the
        // fields after it.
        EXPECT_EQ(details.subjectLine, "CN=Teste") << c.what;
    }
}

// Both ends of the validity window are inclusive: one second before notBefore is NotYetValid,
// notAfter itself is Valid, one second later is Expired.
TEST(CertificateDetailsTest, ValidityAgainstNow) {
    const ScopedTimeZone utc("UTC");
    // Valid from 05/03/2024 12:00:00 to 05/03/2025 12:00:00 UTC, both instants included.
    const TestCertificate certificate =
        MakeCertificate({.referenceTime = kMarch5th2024Noon, .notBeforeOffset = 0, .notAfterOffset = 365 * kDay});
    const std::time_t notAfter = kMarch5th2024Noon + 365 * kDay;
    struct Case {
        std::time_t now;
        CertificateValidity validity;
        std::string statement;
    };
    // Each case pairs an instant with the enum value and the Portuguese statement; the
    // not-yet-valid and expired statements quote the date that was crossed.
    const Case cases[] = {
        {kMarch5th2024Noon - 1, CertificateValidity::NotYetValid,
         "Ainda não válido (válido a partir de 05/03/2024 12:00:00 " + UtcName() + ")"},
        {kMarch5th2024Noon, CertificateValidity::Valid, "Válido"},
        {kMarch5th2024Noon + 100 * kDay, CertificateValidity::Valid, "Válido"},
        {notAfter, CertificateValidity::Valid, "Válido"},
        {notAfter + 1, CertificateValidity::Expired, "Expirado em 05/03/2025 12:00:00 " + UtcName()},
        {notAfter + 3650 * kDay, CertificateValidity::Expired, "Expirado em 05/03/2025 12:00:00 " + UtcName()},
    };
    for (const Case& c : cases) {
        const CertificateDetails details = Decode(certificate, c.now);
        EXPECT_EQ(details.validity, c.validity) << c.now;
        EXPECT_EQ(details.validityStatement, c.statement) << c.now;
    }
}

// The dates read as the clock of the computer's time zone shows them, the zone named;
// the validity still compares the instants themselves.
TEST(CertificateDetailsTest, DatesReadInTheLocalTimeZone) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows' C runtime knows no zone database: TZ takes only its own \"XXX-3\" form, and a "
                    "Windows zone comes from the system's settings";
#endif
    // The second Sao Paulo case falls in summer time, so its offset reads -02 where the 2024 one
    // reads -03.
    constexpr std::time_t kJanuary15th2018Noon = 1516017600;  // Brazil kept summer time then
    constexpr std::time_t kNewYear2025At2 = 1735696800;       // 01/01/2025 02:00:00 UTC
    struct Case {
        const char* zone;
        std::time_t notBefore;
        std::string text;
    };
    // Each expected text is the local clock time followed by the zone's abbreviation; "<-03>3" is
    // the POSIX TZ form, and 02:00 UTC on 01/01/2025 reads as 23:00 on the last day of 2024.
    const Case cases[] = {
        {"America/Sao_Paulo", kMarch5th2024Noon, "05/03/2024 09:00:00 -03"},
        {"America/Sao_Paulo", kJanuary15th2018Noon, "15/01/2018 10:00:00 -02"},
        {"<-03>3", kNewYear2025At2, "31/12/2024 23:00:00 -03"},  // back into the year before
        {"Europe/Lisbon", kMarch5th2024Noon, "05/03/2024 12:00:00 WET"},
        {"Asia/Kolkata", kMarch5th2024Noon, "05/03/2024 17:30:00 IST"},
        {"UTC", kNewYear2025At2, "01/01/2025 02:00:00 UTC"},
    };
    for (const Case& c : cases) {
        // The zone is set before the certificate is made and decoded, and is restored when the
        // loop iteration ends.
        const ScopedTimeZone zone(c.zone);
        const TestCertificate certificate =
            MakeCertificate({.referenceTime = c.notBefore, .notBeforeOffset = 0, .notAfterOffset = kDay});
        EXPECT_EQ(Decode(certificate, c.notBefore).notBefore, c.text) << c.zone;
        // One second before notBefore must be NotYetValid in every zone: validity compares
        // instants, not the local clock text.
        const CertificateDetails early = Decode(certificate, c.notBefore - 1);
        EXPECT_EQ(early.validity, CertificateValidity::NotYetValid) << c.zone;
        EXPECT_EQ(early.validityStatement, "Ainda não válido (válido a partir de " + c.text + ")") << c.zone;
        EXPECT_EQ(Decode(certificate, c.notBefore + kDay).validity, CertificateValidity::Valid) << c.zone;
    }
}

TEST(CertificateDetailsTest, DatesPast2049UseGeneralizedTime) {
    const ScopedTimeZone utc("UTC");
    // 30 × 365 days from 05/03/2024 crosses seven leap days (2028 to 2052), which lands on
    // 26/02/2054 rather than 05/03/2054.
    const CertificateDetails details =
        DecodeOptions({.notBeforeOffset = 0, .notAfterOffset = 30L * 365 * kDay});  // into 2054
    EXPECT_EQ(details.notAfter, "26/02/2054 12:00:00 " + UtcName());
    EXPECT_EQ(details.validity, CertificateValidity::Valid);
}

// A notBefore that cannot be read shows as malformed; the readable notAfter still shows; the
// certificate as a whole still decodes, and validity is not Valid.
TEST(CertificateDetailsTest, AnUnreadableDateIsNoValidity) {
    const ScopedTimeZone utc("UTC");
    const TestCertificate certificate =
        MakeCertificate({.referenceTime = kMarch5th2024Noon, .notBeforeOffset = 0, .notAfterOffset = kDay});
    // notBefore's UTCTime 240305120000Z becomes the 13th month.
    const testpki::Bytes der =
        testpki::ReplaceAll(certificate.der, testpki::ToBytes("240305120000Z"), testpki::ToBytes("241305120000Z"));
    // Guards the replacement: if the DER did not contain that exact date text, the test would pass
    // vacuously.
    ASSERT_NE(der, certificate.der);
    // Sixty seconds after the start lies inside the window the intact certificate would have, so
    // only the broken date can make the result other than Valid.
    const CertificateDetails details = DecodeCertificateDetails(der.data(), der.size(), kMarch5th2024Noon + 60);
    ASSERT_TRUE(details.ok) << details.error;
    EXPECT_EQ(details.notBefore, "(valor malformado)");
    EXPECT_EQ(details.notAfter, "06/03/2024 12:00:00 " + UtcName());
    EXPECT_NE(details.validity, CertificateValidity::Valid);
    EXPECT_EQ(details.validityStatement, "Período de validade malformado");
}

// ---- Algorithms and fingerprints --------------------------------------------------------

TEST(CertificateDetailsTest, KeyAndSignatureAlgorithms) {
    // Covers how each key type is named and sized: the EC curve goes in parentheses, and Ed25519
    // reports 256 bits.
    struct Case {
        KeyType keyType;
        std::string algorithm;
        int bits;
        std::string signature;
    };
    // Every EC key here is signed with ecdsa-with-SHA256 whatever the curve, so the signature name
    // does not follow the key size.
    const Case cases[] = {
        {KeyType::Rsa2048, "RSA", 2048, "sha256WithRSAEncryption"},
        {KeyType::EcP256, "EC (P-256)", 256, "ecdsa-with-SHA256"},
        {KeyType::EcP384, "EC (P-384)", 384, "ecdsa-with-SHA256"},
        {KeyType::EcP521, "EC (P-521)", 521, "ecdsa-with-SHA256"},
        {KeyType::Ed25519, "ED25519", 256, "ED25519"},
    };
    for (const Case& c : cases) {
        const CertificateDetails details = DecodeOptions({.keyType = c.keyType});
        EXPECT_EQ(details.publicKeyAlgorithm, c.algorithm);
        EXPECT_EQ(details.publicKeyBits, c.bits) << c.algorithm;
        EXPECT_EQ(details.signatureAlgorithm, c.signature) << c.algorithm;
    }
}

// Fingerprints cover every byte of the DER as given, compared against digests computed outside the
// decoder.
TEST(CertificateDetailsTest, FingerprintsAreOfTheWholeDer) {
    const TestCertificate certificate = MakeCertificate({});
    const CertificateDetails details = Decode(certificate);
    EXPECT_EQ(details.sha1Fingerprint, HexDigest(EVP_sha1(), certificate.der));
    EXPECT_EQ(details.sha256Fingerprint, HexDigest(EVP_sha256(), certificate.der));
    // 32 digest bytes give 32 × 2 hex digits plus 31 colons, which is 95 characters.
    EXPECT_EQ(details.sha256Fingerprint.size(), 32u * 3 - 1);
}

// ---- Extensions ----------------------------------------------------------------------------

TEST(CertificateDetailsTest, KeyUsagesInPortuguese) {
    struct Case {
        std::string usage;
        std::vector<std::string> expected;
    };
    // Bits are reported in the order the expected lists show, with Portuguese names; an empty
    // usage string gives an empty list, not a malformed marker.
    const Case cases[] = {
        {"critical,digitalSignature,nonRepudiation,keyEncipherment",
         {"Assinatura digital", "Não repúdio", "Cifragem de chave"}},
        {"dataEncipherment,keyAgreement", {"Cifragem de dados", "Acordo de chave"}},
        {"keyCertSign,cRLSign", {"Assinatura de certificado", "Assinatura de LCR"}},
        {"keyAgreement,encipherOnly,decipherOnly", {"Acordo de chave", "Somente cifragem", "Somente decifragem"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeOptions({.keyUsage = c.usage}).keyUsage, c.expected) << c.usage;
}

// Known purposes get Portuguese names; an OID without a name falls back to its dotted text, here
// 1.2.3.4.5.
TEST(CertificateDetailsTest, ExtendedKeyUsagesNamedOrByOid) {
    const CertificateDetails details = DecodeOptions(
        {.extendedKeyUsage = "clientAuth,serverAuth,emailProtection,codeSigning,timeStamping,1.3.6.1.4.1.311.20.2.2,"
                             "1.2.3.4.5"});
    EXPECT_EQ(details.extendedKeyUsage,
              (std::vector<std::string>{"Autenticação de cliente", "Autenticação de servidor", "Proteção de e-mail",
                                        "Assinatura de código", "Carimbo do tempo", "Logon com cartão inteligente",
                                        "1.2.3.4.5"}));
}

TEST(CertificateDetailsTest, SubjectAlternativeNames) {
    const CertificateDetails details =
        DecodeOptions({.otherNames = {{"1.3.6.1.4.1.311.20.2.3", V_ASN1_UTF8STRING, "jose@empresa.example"}},
                       .altNames = "email:jose@empresa.example,DNS:www.empresa.example,URI:https://empresa.example/a,"
                                   "IP:192.0.2.7,IP:2001:db8::1,RID:1.2.3.4"});
    // The IPv6 address is written with every group spelled out (0:0:0:0:0:1, no "::"), and a
    // non-ICP otherName reads as "otherName <OID>: <value>".
    EXPECT_EQ(details.subjectAltNames,
              (std::vector<std::string>{"email:jose@empresa.example", "DNS:www.empresa.example",
                                        "URI:https://empresa.example/a", "IP:192.0.2.7", "IP:2001:db8:0:0:0:0:0:1",
                                        "RID:1.2.3.4", "otherName 1.3.6.1.4.1.311.20.2.3: jose@empresa.example"}));
    // That otherName is not one of the ICP-Brasil identity OIDs, so it adds nothing to icpFields.
    EXPECT_TRUE(details.icpFields.empty());
}

// ---- ICP-Brasil -----------------------------------------------------------------------------

class IcpValueTypeTest : public ::testing::TestWithParam<int> {};

// The same person record must decode identically in each string type the parameter supplies.
TEST_P(IcpValueTypeTest, PersonFields) {
    const CertificateDetails details = DecodeOptions(
        {.icpPerson =
             IcpPerson{
                 .birthDate = "07091985", .cpf = "12345678909", .nis = "", .rg = "123456789", .rgIssuer = "SSP SP"},
         .icpValueType = GetParam()});
    // The birth date DDMMYYYY becomes DD/MM/YYYY, the CPF is grouped as 123.456.789-09, the RG is
    // shown zero-padded to 15 digits, and the empty NIS adds no entry.
    EXPECT_EQ(Texts(details.icpFields),
              (std::vector<std::string>{"Data de nascimento=07/09/1985", "CPF=123.456.789-09", "RG=000000123456789",
                                        "Órgão expedidor e UF=SSP SP"}));
}

// The company record yields the responsible's name, the CNPJ grouped as 11.222.333/0001-81, the
// responsible's birth date, CPF and NIS, and the company name, in that order.
TEST_P(IcpValueTypeTest, CompanyFields) {
    const CertificateDetails details = DecodeOptions(
        {.icpCompany = IcpCompany{.cnpj = "11222333000181",
                                  .responsible = "MARIA DA CONCEIÇÃO",
                                  .responsiblePerson =
                                      IcpPerson{.birthDate = "31121970", .cpf = "98765432100", .nis = "12345678901"},
                                  .companyName = "EMPRESA EXEMPLO LTDA"},
         .icpValueType = GetParam()});
    EXPECT_EQ(
        Texts(details.icpFields),
        (std::vector<std::string>{"Nome do responsável=MARIA DA CONCEIÇÃO", "CNPJ=11.222.333/0001-81",
                                  "Data de nascimento do responsável=31/12/1970", "CPF do responsável=987.654.321-00",
                                  "NIS do responsável=12345678901", "Nome empresarial=EMPRESA EXEMPLO LTDA"}));
}

// Runs both ICP tests once for each of these four ASN.1 string types.
INSTANTIATE_TEST_SUITE_P(StringTypes, IcpValueTypeTest,
                         ::testing::Values(V_ASN1_OCTET_STRING, V_ASN1_UTF8STRING, V_ASN1_PRINTABLESTRING,
                                           V_ASN1_IA5STRING));

// The first value splits into a 12-digit voter number, a 3-digit zone ("045"), a 4-digit section
// ("1234") and the rest as town and state; the all-zero third value adds no field.
TEST(CertificateDetailsTest, IcpVoterAndCeiFields) {
    const CertificateDetails details =
        DecodeOptions({.otherNames = {{"2.16.76.1.3.5", V_ASN1_OCTET_STRING, "1234567890120451234SAO PAULO SP"},
                                      {"2.16.76.1.3.6", V_ASN1_OCTET_STRING, "123456789012"},
                                      {"2.16.76.1.3.7", V_ASN1_OCTET_STRING, "000000000000"}}});
    EXPECT_EQ(Texts(details.icpFields),
              (std::vector<std::string>{"Título de eleitor=123456789012", "Zona eleitoral=045", "Seção eleitoral=1234",
                                        "Município e UF do título de eleitor=SAO PAULO SP",
                                        "CEI da pessoa física=123456789012"}));
}

// The ICP text is given as Latin-1 bytes (0xC3 is Ã there) and must come out as UTF-8.
TEST(CertificateDetailsTest, LatinOneIcpTextIsShownAsUtf8) {
    const CertificateDetails details =
        DecodeOptions({.otherNames = {{"2.16.76.1.3.2", V_ASN1_OCTET_STRING, "JO\xC3O DA SILVA"}}});
    EXPECT_EQ(Texts(details.icpFields), (std::vector<std::string>{"Nome do responsável=JOÃO DA SILVA"}));
}

// A bad ICP value turns into the malformed marker for the part that failed, leaving good parts
// beside it intact (a letter in the CPF spoils only the CPF).
TEST(CertificateDetailsTest, MalformedIcpValuesReadAsMalformed) {
    const std::string malformed = "(valor malformado)";
    struct Case {
        const char* what;
        OtherName entry;
        std::vector<std::string> expected;
    };
    // Lengths that are short, long or empty, non-digits, impossible dates, a wrong CNPJ length, a
    // non-string type and control characters, each tried alone.
    const Case cases[] = {
        {"person record too short",
         {"2.16.76.1.3.1", V_ASN1_OCTET_STRING, "0709198512345"},
         {"Dados do titular=" + malformed}},
        {"person record too long",
         {"2.16.76.1.3.1", V_ASN1_OCTET_STRING, std::string(200, '1')},
         {"Dados do titular=" + malformed}},
        {"empty person record", {"2.16.76.1.3.4", V_ASN1_OCTET_STRING, ""}, {"Dados do responsável=" + malformed}},
        {"letters in the CPF",
         {"2.16.76.1.3.1", V_ASN1_OCTET_STRING, "07091985123A5678909"},
         {"Data de nascimento=07/09/1985", "CPF=" + malformed}},
        {"impossible birth date",
         {"2.16.76.1.3.1", V_ASN1_OCTET_STRING, "32131985123456789090"},
         {"Data de nascimento=" + malformed, "CPF=123.456.789-09"}},
        {"CNPJ of 13 digits", {"2.16.76.1.3.3", V_ASN1_OCTET_STRING, "1122233300018"}, {"CNPJ=" + malformed}},
        {"a SEQUENCE instead of a string",
         {"2.16.76.1.3.3", V_ASN1_SEQUENCE, std::string("\x30\x03\x02\x01\x05", 5)},
         {"CNPJ=" + malformed}},
        {"voter number too short", {"2.16.76.1.3.5", V_ASN1_OCTET_STRING, "12345"}, {"Título de eleitor=" + malformed}},
        {"control characters",
         {"2.16.76.1.3.8", V_ASN1_OCTET_STRING, std::string("A\0B\nC", 5)},
         {"Nome empresarial=A\\x00B\\x0AC"}},
    };
    // Each case builds a certificate holding only that one otherName entry.
    for (const Case& c : cases) {
        const CertificateDetails details = DecodeOptions({.otherNames = {c.entry}});
        ASSERT_TRUE(details.ok) << c.what;
        EXPECT_EQ(Texts(details.icpFields), c.expected) << c.what;
        // The broken entry is still listed once among the subject alternative names, so a bad ICP
        // value never hides the entry itself.
        EXPECT_EQ(details.subjectAltNames.size(), 1u) << c.what;
    }
}

// Every listed extension is broken in its own way and each must read as the malformed marker while
// the rest of the certificate still decodes.
TEST(CertificateDetailsTest, MalformedExtensionsReadAsMalformed) {
    const std::string malformed = "(valor malformado)";
    // GeneralNames whose otherName claims more bytes than it holds; a key usage that is
    // no BIT STRING; an EKU SEQUENCE holding an INTEGER; basic constraints cut short.
    const testpki::Bytes badAltNames = {0x30, 0x0A, 0xA0, 0x20, 0x06, 0x03, 0x60, 0x4C, 0x01, 0xA0, 0x01, 0x04};
    const testpki::Bytes badKeyUsage = {0x04, 0x02, 0x05, 0xA0};
    const testpki::Bytes badEku = {0x30, 0x03, 0x02, 0x01, 0x01};
    const testpki::Bytes badConstraints = {0x30, 0x05, 0x01, 0x01};
    // The extensions are inserted as raw bytes under their OIDs, bypassing MakeCertificate's
    // encoder so that invalid encodings reach the decoder.
    const CertificateDetails details = DecodeOptions({.rawExtensions = {{"2.5.29.17", badAltNames},
                                                                        {"2.5.29.15", badKeyUsage},
                                                                        {"2.5.29.37", badEku},
                                                                        {"2.5.29.19", badConstraints}}});
    ASSERT_TRUE(details.ok) << details.error;
    EXPECT_EQ(details.subjectAltNames, std::vector<std::string>{malformed});
    EXPECT_EQ(details.keyUsage, std::vector<std::string>{malformed});
    EXPECT_EQ(details.extendedKeyUsage, std::vector<std::string>{malformed});
    EXPECT_EQ(details.basicConstraints, malformed);
    // With the alternative names unreadable there is nothing to take ICP fields from.
    EXPECT_TRUE(details.icpFields.empty());
    EXPECT_EQ(details.subjectLine, "CN=Teste");
}

// ---- Input that is no certificate ---------------------------------------------------------------

TEST(CertificateDetailsTest, RefusesWhatIsNotOneWholeCertificate) {
    // Every input below must give ok false, a non-empty error and no subject fields.
    const TestCertificate certificate = MakeCertificate({});
    testpki::Bytes trailing = certificate.der;
    trailing.push_back(0);
    const std::string pem = testpki::CertificatePem(certificate.der);
    // Empty input, short or incomplete DER fragments, a whole certificate followed by one extra
    // byte, its PEM text, and the DER of a private key.
    const testpki::Bytes inputs[] = {
        {}, {0x30}, {0x30, 0x80, 0x00, 0x00}, trailing, testpki::ToBytes(pem), testpki::PrivateKeyDer(certificate.key)};
    for (const testpki::Bytes& input : inputs) {
        const CertificateDetails details = DecodeCertificateDetails(input.data(), input.size(), kMarch5th2024Noon);
        EXPECT_FALSE(details.ok);
        EXPECT_FALSE(details.error.empty());
        EXPECT_TRUE(details.subject.empty());
    }
    // A null pointer with zero length is refused like empty input.
    EXPECT_FALSE(DecodeCertificateDetails(nullptr, 0, 0).ok);
}

// Covers every proper prefix of the DER and three bit-flip masks at every byte position.
TEST(CertificateDetailsTest, EveryTruncationIsRefusedAndEveryByteFlipDecodesSafely) {
    // A certificate full of what the decoder walks; run under the sanitizers this is the
    // in-tree share of the fuzzing.
    const TestCertificate certificate = MakeCertificate(
        {.icpPerson = IcpPerson{.birthDate = "07091985", .cpf = "12345678909", .rg = "1", .rgIssuer = "SSP"},
         .icpCompany = IcpCompany{.cnpj = "11222333000181", .responsible = "X", .companyName = "Y"},
         .altNames = "email:a@b.example,IP:192.0.2.1",
         .keyUsage = "digitalSignature",
         .extendedKeyUsage = "clientAuth",
         .basicConstraints = "CA:FALSE"});
    const testpki::Bytes& der = certificate.der;
    // Lengths 0 to size - 1: no prefix of the certificate may decode as a whole one.
    for (std::size_t length = 0; length < der.size(); ++length)
        EXPECT_FALSE(DecodeCertificateDetails(der.data(), length, kMarch5th2024Noon).ok) << length;
    for (std::size_t i = 0; i < der.size(); ++i) {
        for (const std::uint8_t mask : {0x01, 0x80, 0xFF}) {
            testpki::Bytes changed = der;
            changed[i] ^= mask;
            // now is 0 here, so validity is beside the point; each flipped input must either
            // decode fully (with a full-size fingerprint) or fail with an error text.
            const CertificateDetails details = DecodeCertificateDetails(changed.data(), changed.size(), 0);
            if (details.ok) {
                EXPECT_EQ(details.sha256Fingerprint.size(), 95u);
            } else {
                EXPECT_FALSE(details.error.empty());
            }
        }
    }
}

// The PEM is checked against the test library's own PEM writer; input that is not a certificate,
// or null, gives an empty string.
TEST(CertificateDetailsTest, PemOfACertificate) {
    const TestCertificate certificate = MakeCertificate({});
    const std::string pem = CertificateToPem(certificate.der.data(), certificate.der.size());
    // rfind with position 0 only matches at the very start, so this checks that the text begins
    // with the BEGIN line.
    EXPECT_EQ(pem.rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
    EXPECT_EQ(pem, testpki::CertificatePem(certificate.der));
    const testpki::Bytes garbage = {0x30, 0x03, 0x02, 0x01, 0x01};
    EXPECT_EQ(CertificateToPem(garbage.data(), garbage.size()), "");
    EXPECT_EQ(CertificateToPem(nullptr, 0), "");
}

// The PEM must wrap the caller's bytes unchanged, not a re-encoding of the parsed certificate.
TEST(CertificateDetailsTest, PemHoldsTheGivenBytesEvenWhereOpenSslWouldWriteOthers) {
    // The signature BIT STRING declares one unused bit and sets it: OpenSSL reads it with
    // the bit cleared, so its own encoding of the certificate differs from these bytes.
    const TestCertificate certificate = MakeCertificate({});
    const unsigned char* cursor = certificate.der.data();
    X509* x509 = d2i_X509(nullptr, &cursor, static_cast<long>(certificate.der.size()));
    ASSERT_NE(x509, nullptr);
    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, x509);
    // The signature is the DER's last element: its content bytes end the buffer and the
    // unused-bits count sits just before them, at size minus length minus one.
    const std::size_t unusedBits = certificate.der.size() - static_cast<std::size_t>(ASN1_STRING_length(signature)) - 1;
    X509_free(x509);
    testpki::Bytes der = certificate.der;
    // A freshly made signature declares no unused bits; the next two lines declare one and set
    // that last bit.
    ASSERT_EQ(der[unusedBits], 0x00);
    der[unusedBits] = 0x01;
    der.back() |= 0x01;

    cursor = der.data();
    x509 = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    ASSERT_NE(x509, nullptr);
    unsigned char* reencoded = nullptr;
    // Re-encoding through OpenSSL must now differ from der, otherwise the check on the PEM below
    // would prove nothing.
    const int length = i2d_X509(x509, &reencoded);
    const testpki::Bytes openSslBytes(reencoded, reencoded + std::max(length, 0));
    OPENSSL_free(reencoded);
    X509_free(x509);
    ASSERT_NE(openSslBytes, der);

    // Reads the PEM back with OpenSSL and expects one CERTIFICATE block with no headers whose body
    // is exactly the altered bytes.
    const std::string pem = CertificateToPem(der.data(), der.size());
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* body = nullptr;
    long bodyLength = 0;
    ASSERT_EQ(PEM_read_bio(bio, &name, &header, &body, &bodyLength), 1) << pem;
    EXPECT_STREQ(name, "CERTIFICATE");
    EXPECT_STREQ(header, "");
    EXPECT_EQ(testpki::Bytes(body, body + bodyLength), der);
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(body);
    BIO_free(bio);
    // Lines of 64 characters, the last one shorter, between the BEGIN and END lines.
    const std::string begin = "-----BEGIN CERTIFICATE-----\n";
    const std::string end = "-----END CERTIFICATE-----\n";
    ASSERT_TRUE(pem.starts_with(begin) && pem.ends_with(end)) << pem;
    std::vector<std::size_t> lines;
    // Measures each base64 line between the BEGIN and END lines, stepping past each newline.
    for (std::size_t at = begin.size(); at < pem.size() - end.size();) {
        const std::size_t next = pem.find('\n', at);
        lines.push_back(next - at);
        at = next + 1;
    }
    // Base64 turns each started group of 3 bytes into 4 characters; e.g. 700 bytes give 4 × 234 =
    // 936 characters, so 15 lines.
    const std::size_t characters = 4 * ((der.size() + 2) / 3);
    ASSERT_EQ(lines.size(), (characters + 63) / 64);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i], 64u) << i;
    // Every line but the last holds 64 characters; the last holds the remainder, 936 - 14 × 64 =
    // 40 in that example.
    EXPECT_EQ(lines.back(), characters - 64 * (lines.size() - 1));
}

}  // namespace
