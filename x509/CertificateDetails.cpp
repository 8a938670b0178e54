// SPDX-License-Identifier: Apache-2.0
// The certificate viewer's decoder: turns a DER certificate into the texts the viewer
// shows, ICP-Brasil identity fields included. The input may be anything (it comes from a
// token and from files), so every length is checked and a broken part reads
// "(valor malformado)" instead of failing the whole certificate.
#include "x509/CertificateDetails.h"

#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "x509/OpenSslHandles.h"
#include "x509/Windows1252.h"

namespace {

// Shown in place of any part that does not decode, so the remaining fields of the certificate are
// still filled in.
constexpr char kMalformed[] = "(valor malformado)";
// The trailing dot keeps a sibling arc such as 2.16.76.1.30 from matching, and GeneralNameText's
// length check makes sure an arc follows it.
constexpr std::string_view kIcpArc = "2.16.76.1.3.";

// ---- Texts -------------------------------------------------------------------------

// Control characters would break the viewer's lines (or cut a text at a NUL): shown as \xNN.
std::string EscapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Only bytes below 0x20 and DEL are escaped. Bytes from 0x80 up pass untouched, so multi-byte
    // UTF-8 sequences survive. A newline becomes the four characters \x0A.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            // Four characters plus the NUL that snprintf writes.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// Bytes of a string value as UTF-8: kept when they are UTF-8, else read as Latin-1
// (older certificates put Latin-1 into OCTET STRINGs and PrintableStrings).
std::string TextFromBytes(const unsigned char* data, std::size_t length) {
    if (data == nullptr || length == 0) return {};
    const std::string_view bytes(reinterpret_cast<const char*>(data), length);
    if (IsUtf8(bytes)) return EscapeControls(bytes);
    // Each Latin-1 byte yields at most two UTF-8 bytes, so this reserve covers the whole
    // conversion. For example, 0xE9 becomes C3 A9.
    std::string utf8;
    utf8.reserve(length * 2);
    for (const char byte : bytes) AppendUtf8(utf8, static_cast<unsigned char>(byte));  // Latin-1: byte = code point
    // Escaping runs after the conversion, so a control byte in either branch reads the same way,
    // as \xNN.
    return EscapeControls(utf8);
}

// Takes the raw bytes with no type conversion. Used for the IA5String values of e-mail, DNS and
// URI names, where the bytes are the text.
std::string StringBytes(const ASN1_STRING* value) {
    if (value == nullptr) return kMalformed;
    const int length = ASN1_STRING_length(value);
    if (length < 0) return kMalformed;
    return TextFromBytes(ASN1_STRING_get0_data(value), static_cast<std::size_t>(length));
}

// Any ASN.1 string type converted by OpenSSL (BMPString, UniversalString, ...).
std::string StringToUtf8(const ASN1_STRING* value) {
    if (value == nullptr) return kMalformed;
    unsigned char* utf8 = nullptr;
    // OpenSSL allocates the buffer and reports a negative length on failure. In that case nothing
    // is allocated to free.
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0) return kMalformed;
    std::string text =
        EscapeControls(std::string_view(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length)));
    // The text was copied by EscapeControls, so the OpenSSL buffer can be freed here.
    OPENSSL_free(utf8);
    return text;
}

// Two upper-case hex digits per byte, joined by colons: {0x0A, 0xFF} gives "0A:FF", and an empty
// input gives "".
std::string HexWithColons(const unsigned char* data, std::size_t length) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        if (i > 0) out += ':';
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0x0F];
    }
    return out;
}

std::string Trim(std::string_view text) {
    // Only the space character is trimmed. Text made only of spaces gives an empty string, which
    // callers treat as absent.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// ---- Object identifiers and names ----------------------------------------------------

std::string OidText(const ASN1_OBJECT* object) {
    if (object == nullptr) return kMalformed;
    std::array<char, 128> buffer{};
    // The last argument 1 asks for dotted numbers, never OpenSSL's names. The call returns the
    // full text length even when the buffer is too small.
    const int needed = OBJ_obj2txt(buffer.data(), static_cast<int>(buffer.size()), object, 1);
    if (needed <= 0) return kMalformed;
    // A length equal to the buffer size means the text was cut. For example, needed 130 with a
    // 128-byte buffer leads to a second call with a 131-byte string, and the length must match
    // both times.
    if (static_cast<std::size_t>(needed) < buffer.size())
        return std::string(buffer.data(), static_cast<std::size_t>(needed));
    std::string big(static_cast<std::size_t>(needed) + 1, '\0');
    if (OBJ_obj2txt(big.data(), static_cast<int>(big.size()), object, 1) != needed) return kMalformed;
    // Drops the terminating NUL that OBJ_obj2txt wrote into the extra byte.
    big.resize(static_cast<std::size_t>(needed));
    return big;
}

// A known identifier shows as OpenSSL's short name, such as CN. An unknown one shows as its dotted
// number.
std::string ShortName(const ASN1_OBJECT* object) {
    const int nid = OBJ_obj2nid(object);
    if (nid != NID_undef) {
        if (const char* name = OBJ_nid2sn(nid)) return name;
    }
    return OidText(object);
}

// Same lookup as ShortName, but with the long name, used for algorithm names in the viewer.
std::string LongName(const ASN1_OBJECT* object) {
    const int nid = OBJ_obj2nid(object);
    if (nid != NID_undef) {
        if (const char* name = OBJ_nid2ln(nid)) return name;
    }
    return OidText(object);
}

// One field per attribute, in the order the name stores them. NameLine gives the reversed one-line
// form.
std::vector<CertificateField> NameFields(const X509_NAME* name) {
    std::vector<CertificateField> fields;
    const int count = X509_NAME_entry_count(name);
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        fields.push_back({ShortName(X509_NAME_ENTRY_get_object(entry)), StringToUtf8(X509_NAME_ENTRY_get_data(entry))});
    }
    return fields;
}

std::string EscapeNameValue(const std::string& value) {
    std::string out;
    for (const char c : value) {
        // The check against '\0' is needed because strchr also finds the terminator of its set.
        // Without it, a NUL would be escaped. StringToUtf8 already turns a NUL into \x00 anyway.
        if (std::strchr(",+\"\\<>;", c) != nullptr && c != '\0') out += '\\';
        out += c;
    }
    return out;
}

// One line, most specific attribute first ("CN=..., O=..., C=BR"); the attributes of a
// multi-valued RDN are joined by '+'.
std::string NameLine(const X509_NAME* name) {
    std::string line;
    const int count = X509_NAME_entry_count(name);
    int previousSet = -1;
    // Walks the entries from last to first, which puts the most specific attribute first on the
    // line.
    for (int i = count - 1; i >= 0; --i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        // X509_NAME_ENTRY_set gives the index of the RDN that holds the entry. Consecutive entries
        // with the same index belong to one multi-valued RDN.
        const int set = X509_NAME_ENTRY_set(entry);
        // The separator goes before every entry but the first. It is "+" inside one RDN and ", "
        // between RDNs.
        if (!line.empty()) line += set == previousSet ? "+" : ", ";
        previousSet = set;
        line += ShortName(X509_NAME_ENTRY_get_object(entry));
        line += '=';
        line += EscapeNameValue(StringToUtf8(X509_NAME_ENTRY_get_data(entry)));
    }
    return line;
}

// ---- Validity ------------------------------------------------------------------------

std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // The year is counted from March, so that 29 February falls at the end of it. January and
    // February belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Eras of 400 years. Subtracting 399 makes the division round down for negative years.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // Days since 1 March. For January, month + 9 = 10, so (153*10+2)/5 = 306.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 146097 is the number of days in 400 Gregorian years. Worked example for 1970-01-01: year
    // 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080. That gives 584388 + 135080 -
    // 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct Instant {
    std::int64_t seconds = 0;  // since 1970-01-01 00:00:00 UTC
    std::string text;          // "dd/mm/aaaa hh:mm:ss -03": local time and the zone's name
};

// tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900 here.
std::string DateText(const std::tm& clock, const char* zone) {
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%04lld %02d:%02d:%02d %s", clock.tm_mday, clock.tm_mon + 1,
                  static_cast<long long>(clock.tm_year) + 1900, clock.tm_hour, clock.tm_min, clock.tm_sec, zone);
    return text;
}

// The moment as the clock of this computer's time zone shows it, with the zone's name
// (TZ, else the system's zone). In UTC when the C library cannot place it.
std::string LocalDateText(std::int64_t seconds, const std::tm& utc) {
    const auto moment = static_cast<std::time_t>(seconds);
    // localtime reads the zone that tzset last loaded, so the zone is reloaded on each call.
    tzset();  // the zone as it is now, should it have changed since the program started
    std::tm local{};
    char zone[32] = "";
#ifdef _WIN32
    const bool converted = localtime_s(&local, &moment) == 0;
#else
    const bool converted = localtime_r(&moment, &local) != nullptr;
#endif
    // strftime also returns 0 when the zone's name is empty. Then the UTC form is shown with the
    // parts OpenSSL decoded.
    if (!converted || std::strftime(zone, sizeof zone, "%Z", &local) == 0) {
        return DateText(utc, "UTC");
    }
    return DateText(local, zone);
}

std::optional<Instant> ReadTime(const ASN1_TIME* time) {
    if (time == nullptr) return std::nullopt;
    std::tm parts{};
    // ASN1_TIME_to_tm gives the UTC broken-down time for both UTCTime and GeneralizedTime.
    if (ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
    const std::int64_t year = static_cast<std::int64_t>(parts.tm_year) + 1900;
    Instant instant;
    // Seconds since the epoch, computed without mktime so the local zone plays no part. For
    // 2000-01-01 12:00:00, that is 10957 days × 86400 + 43200 = 946728000.
    instant.seconds =
        DaysFromCivil(year, static_cast<unsigned>(parts.tm_mon + 1), static_cast<unsigned>(parts.tm_mday)) * 86400 +
        parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec;
    instant.text = LocalDateText(instant.seconds, parts);
    return instant;
}

void DecodeValidity(const X509* certificate, std::time_t now, CertificateDetails& out) {
    // Both dates are read before either is judged, so the viewer shows each readable date even
    // when the other is broken.
    const std::optional<Instant> notBefore = ReadTime(X509_get0_notBefore(certificate));
    const std::optional<Instant> notAfter = ReadTime(X509_get0_notAfter(certificate));
    out.notBefore = notBefore ? notBefore->text : kMalformed;
    out.notAfter = notAfter ? notAfter->text : kMalformed;
    if (!notBefore || !notAfter) {
        // Dates that cannot be read cannot vouch for the certificate.
        out.validity = CertificateValidity::Expired;
        out.validityStatement = "Período de validade malformado";
        return;
    }
    const auto current = static_cast<std::int64_t>(now);
    // Both bounds are inclusive. A now equal to notBefore or notAfter counts as valid.
    if (current < notBefore->seconds) {
        out.validity = CertificateValidity::NotYetValid;
        out.validityStatement = "Ainda não válido (válido a partir de " + notBefore->text + ")";
    } else if (current > notAfter->seconds) {
        out.validity = CertificateValidity::Expired;
        out.validityStatement = "Expirado em " + notAfter->text;
    } else {
        out.validity = CertificateValidity::Valid;
        out.validityStatement = "Válido";
    }
}

// ---- Algorithms and fingerprints -------------------------------------------------------

void DecodeSerial(const X509* certificate, CertificateDetails& out) {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate);
    // An empty INTEGER content shows as "00". A negative length, which ASN1_STRING_length reports
    // for a null string, shows as malformed.
    const int length = ASN1_STRING_length(serial);
    if (length <= 0) {
        out.serialNumber = length == 0 ? "00" : kMalformed;
        return;
    }
    // OpenSSL keeps the magnitude in the data and marks a negative serial by type. The sign is
    // therefore added in front of the hex bytes.
    const std::string sign = ASN1_STRING_type(serial) == V_ASN1_NEG_INTEGER ? "-" : "";
    out.serialNumber = sign + HexWithColons(ASN1_STRING_get0_data(serial), static_cast<std::size_t>(length));
}

void DecodeAlgorithms(const X509* certificate, CertificateDetails& out) {
    const X509_ALGOR* signature = nullptr;
    // Only the algorithm is wanted here, so the signature value is not requested.
    X509_get0_signature(nullptr, &signature, certificate);
    const ASN1_OBJECT* signatureOid = nullptr;
    if (signature != nullptr) X509_ALGOR_get0(&signatureOid, nullptr, nullptr, signature);
    // A null OID makes OidText return the malformed marker, so a missing algorithm still fills the
    // field.
    out.signatureAlgorithm = LongName(signatureOid);

    // X509_get0_pubkey returns null when OpenSSL cannot load the key. The fallback below still
    // names the algorithm, but publicKeyBits stays unset.
    const EVP_PKEY* key = X509_get0_pubkey(certificate);
    if (key == nullptr) {
        // A key OpenSSL cannot load: name its algorithm from the SubjectPublicKeyInfo.
        ASN1_OBJECT* keyOid = nullptr;
        X509_PUBKEY* publicKey = X509_get_X509_PUBKEY(certificate);
        if (publicKey != nullptr) X509_PUBKEY_get0_param(&keyOid, nullptr, nullptr, nullptr, publicKey);
        out.publicKeyAlgorithm = LongName(keyOid);
        return;
    }
    out.publicKeyBits = EVP_PKEY_get_bits(key);
    if (EVP_PKEY_is_a(key, "RSA")) {
        out.publicKeyAlgorithm = "RSA";
    } else if (EVP_PKEY_is_a(key, "EC")) {
        char group[80] = {};
        std::size_t length = 0;
        std::string curve = "curva explícita";
        // A named curve's group name is given as OpenSSL's short name, such as prime256v1. It is
        // mapped to its NIST name, such as P-256, when it has one, and otherwise kept as is.
        // Explicit parameters have no group name and keep "curva explícita".
        if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) == 1) {
            const char* nist = EC_curve_nid2nist(OBJ_sn2nid(group));
            curve = nist != nullptr ? nist : group;
        }
        out.publicKeyAlgorithm = "EC (" + curve + ")";
    } else {
        const char* name = EVP_PKEY_get0_type_name(key);
        out.publicKeyAlgorithm = name != nullptr ? name : kMalformed;
    }
}

// Hashes the bytes as given, not OpenSSL's re-encoding. A SHA-1 value of 20 bytes gives 59
// characters.
std::string Fingerprint(const EVP_MD* digest, const std::uint8_t* der, std::size_t length) {
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // A failed digest yields the malformed marker instead of an empty field.
    if (EVP_Digest(der, length, value, &size, digest, nullptr) != 1) return kMalformed;
    return HexWithColons(value, size);
}

// ---- Extensions ------------------------------------------------------------------------

// X509_get_ext_d2i answers NULL both for "absent" and "present but undecodable"; the
// criticality it writes tells them apart (-1 absent, -2 repeated, >= 0 present).
template <typename Owner>
Owner ExtensionValue(const X509* certificate, int nid, bool& malformed) {
    int critical = -1;
    Owner value(static_cast<typename Owner::pointer>(X509_get_ext_d2i(certificate, nid, &critical, nullptr)));
    // The criticality is -2 when the extension occurs more than once, so a repeated extension is
    // also reported as malformed.
    malformed = !value && critical != -1;
    return value;
}

void DecodeKeyUsage(const X509* certificate, CertificateDetails& out) {
    static constexpr const char* kNames[] = {
        "Assinatura digital",        "Não repúdio",       "Cifragem de chave", "Cifragem de dados",  "Acordo de chave",
        "Assinatura de certificado", "Assinatura de LCR", "Somente cifragem",  "Somente decifragem",
    };
    bool malformed = false;
    // The nine names follow the bit order of the KeyUsage BIT STRING, so bit 0 is digital
    // signature. Bits past 8 are ignored.
    const BitStringPtr bits = ExtensionValue<BitStringPtr>(certificate, NID_key_usage, malformed);
    // A present but undecodable extension leaves bits null. The marker is the only entry in that
    // case.
    if (malformed) out.keyUsage.push_back(kMalformed);
    if (!bits) return;
    for (int bit = 0; bit < static_cast<int>(std::size(kNames)); ++bit) {
        if (ASN1_BIT_STRING_get_bit(bits.get(), bit) == 1) out.keyUsage.push_back(kNames[bit]);
    }
}

std::string ExtendedKeyUsageName(const ASN1_OBJECT* usage) {
    struct Known {
        int nid;
        const char* name;
    };
    static constexpr Known kKnown[] = {
        {NID_client_auth, "Autenticação de cliente"},
        {NID_server_auth, "Autenticação de servidor"},
        {NID_email_protect, "Proteção de e-mail"},
        {NID_code_sign, "Assinatura de código"},
        {NID_time_stamp, "Carimbo do tempo"},
        {NID_OCSP_sign, "Assinatura de respostas OCSP"},
        {NID_ms_smartcard_login, "Logon com cartão inteligente"},
        {NID_ms_efs, "Sistema de arquivos com criptografia (EFS)"},
        {NID_anyExtendedKeyUsage, "Qualquer finalidade"},
    };
    // Usages missing from the table show as their dotted OID, not OpenSSL's name.
    const int nid = OBJ_obj2nid(usage);
    for (const Known& known : kKnown) {
        if (known.nid == nid) return known.name;
    }
    return OidText(usage);
}

void DecodeExtendedKeyUsage(const X509* certificate, CertificateDetails& out) {
    bool malformed = false;
    const ExtendedKeyUsagePtr usages = ExtensionValue<ExtendedKeyUsagePtr>(certificate, NID_ext_key_usage, malformed);
    if (malformed) out.extendedKeyUsage.push_back(kMalformed);
    if (!usages) return;
    for (int i = 0; i < sk_ASN1_OBJECT_num(usages.get()); ++i)
        out.extendedKeyUsage.push_back(ExtendedKeyUsageName(sk_ASN1_OBJECT_value(usages.get(), i)));
}

void DecodeBasicConstraints(const X509* certificate, CertificateDetails& out) {
    bool malformed = false;
    const BasicConstraintsPtr constraints =
        ExtensionValue<BasicConstraintsPtr>(certificate, NID_basic_constraints, malformed);
    // On a decoding failure the marker stays and constraints is null, so nothing overwrites it.
    if (malformed) out.basicConstraints = kMalformed;
    if (!constraints) return;
    out.basicConstraints = constraints->ca ? "CA: sim" : "CA: não";
    if (constraints->pathlen == nullptr) return;
    // ASN1_INTEGER_get returns -1 on failure and for values that do not fit a long. The marker is
    // shown for those and for any negative path length.
    const long pathLength = ASN1_INTEGER_get(constraints->pathlen);
    out.basicConstraints += ", comprimento do caminho: ";
    out.basicConstraints += pathLength >= 0 ? std::to_string(pathLength) : kMalformed;
}

// ---- ICP-Brasil fields of otherName entries (arc 2.16.76.1.3) -----------------------------

bool AllDigits(std::string_view text) {
    // An empty text counts as not all digits, so Digits and BirthDate reject it as malformed.
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// An empty text also counts as all zeros, so an empty field is left out rather than reported.
bool AllZeros(std::string_view text) { return text.find_first_not_of('0') == std::string_view::npos; }

// Cuts a digits field into groups: Grouped("12345678901", "###.###.###-##").
std::string Grouped(std::string_view digits, std::string_view pattern) {
    std::string out;
    std::size_t next = 0;
    // Separators are copied even after the digits run out. A digit with no '#' left for it is
    // dropped. For example, "12345678000195" with the CNPJ pattern gives "12.345.678/0001-95".
    for (const char c : pattern) {
        if (c != '#') {
            out += c;
        } else if (next < digits.size()) {
            out += digits[next++];
        }
    }
    return out;
}

class IcpDecoder {
public:
    // Holds a reference to the caller's field list. The decoder must not outlive that list.
    explicit IcpDecoder(std::vector<CertificateField>& fields) : m_fields(fields) {}

    void Decode(const std::string& oid, const std::optional<std::string_view>& value) {
        // GeneralNameText calls this only when the OID is longer than kIcpArc and starts with it.
        // That makes the substr bound safe and the arc never empty.
        const std::string arc = oid.substr(kIcpArc.size());
        // A value that is not one of OtherNameBytes' string types is reported under the field's
        // group name.
        if (!value) return Malformed(GroupName(arc));
        const std::string_view text = *value;
        if (arc == "1") return Person(text, "");
        if (arc == "2") return Text(text, "Nome do responsável");
        if (arc == "3") return Digits(text, 14, "CNPJ", "##.###.###/####-##");
        if (arc == "4") return Person(text, " do responsável");
        if (arc == "5") return Voter(text);
        if (arc == "6") return Digits(text, 12, "CEI da pessoa física", "");
        if (arc == "7") return Digits(text, 12, "CEI da pessoa jurídica", "");
        if (arc == "8") return Text(text, "Nome empresarial");
        // Unknown arcs, including deeper ones such as "1.2", are shown as plain text under their
        // full OID.
        Text(text, "ICP-Brasil " + oid);
    }

private:
    static std::string GroupName(const std::string& arc) {
        if (arc == "1") return "Dados do titular";
        if (arc == "2") return "Nome do responsável";
        if (arc == "3") return "CNPJ";
        if (arc == "4") return "Dados do responsável";
        if (arc == "5") return "Título de eleitor";
        if (arc == "6") return "CEI da pessoa física";
        if (arc == "7") return "CEI da pessoa jurídica";
        if (arc == "8") return "Nome empresarial";
        // Only reached through Malformed for unknown arcs. It rebuilds the full OID from the
        // prefix.
        return "ICP-Brasil " + std::string(kIcpArc) + arc;
    }

    void Add(std::string name, std::string value) { m_fields.push_back({std::move(name), std::move(value)}); }
    void Malformed(std::string name) { Add(std::move(name), kMalformed); }

    // Date of birth (DDMMAAAA), CPF (11), NIS (11), RG (15), issuing body and state (6).
    // Fields not held by the person are filled with zeros and are left out here.
    void Person(std::string_view text, const std::string& suffix) {
        constexpr std::size_t kDate = 8, kCpf = 11, kNis = 11, kRg = 15, kIssuer = 6;
        constexpr std::size_t kFull = kDate + kCpf + kNis + kRg + kIssuer;
        // Accepts 19 to 51 bytes. Date and CPF are required, and NIS, RG and issuer are optional
        // trailing parts.
        if (text.size() < kDate + kCpf || text.size() > kFull)
            return Malformed((suffix.empty() ? "Dados do titular" : "Dados" + suffix));
        BirthDate(text.substr(0, kDate), "Data de nascimento" + suffix);
        Digits(text.substr(kDate, kCpf), kCpf, "CPF" + suffix, "###.###.###-##");
        std::size_t offset = kDate + kCpf;
        // NIS is read only when all 11 bytes are there. For example, 25 bytes stop after the CPF
        // and 30 bytes include the NIS.
        if (text.size() >= offset + kNis) Digits(text.substr(offset, kNis), kNis, "NIS" + suffix, "");
        offset += kNis;
        // RG and issuer are read even when cut short, because substr takes what remains. A 35-byte
        // value gives a 5-byte RG and no issuer.
        if (text.size() > offset) Free(text.substr(offset, kRg), "RG" + suffix);
        offset += kRg;
        if (text.size() > offset) Free(text.substr(offset, kIssuer), "Órgão expedidor e UF" + suffix);
    }

    void BirthDate(std::string_view date, const std::string& name) {
        // A date of all zeros means the person has none, so nothing is added.
        if (AllZeros(date)) return;
        if (date.size() != 8 || !AllDigits(date)) return Malformed(name);
        const int day = (date[0] - '0') * 10 + (date[1] - '0');
        const int month = (date[2] - '0') * 10 + (date[3] - '0');
        // Only the ranges are checked: day 1 to 31 and month 1 to 12. The year is not checked.
        // "01021980" shows as 01/02/1980.
        if (day < 1 || day > 31 || month < 1 || month > 12) return Malformed(name);
        Add(name, Grouped(date, "##/##/####"));
    }

    void Digits(std::string_view text, std::size_t width, const std::string& name, std::string_view pattern) {
        if (AllZeros(text)) return;
        // The zero check runs first, so a short field made only of zeros is left out rather than
        // reported as malformed.
        if (text.size() != width || !AllDigits(text)) return Malformed(name);
        Add(name, pattern.empty() ? std::string(text) : Grouped(text, pattern));
    }

    // Free-form fields (RG, issuing body): trimmed, left out when only zeros or spaces.
    void Free(std::string_view text, const std::string& name) {
        const std::string trimmed = Trim(text);
        // The zero test runs on the trimmed text, so a field of spaces and zeros is dropped.
        if (trimmed.empty() || AllZeros(trimmed)) return;
        Add(name, TextFromBytes(reinterpret_cast<const unsigned char*>(trimmed.data()), trimmed.size()));
    }

    void Text(std::string_view text, const std::string& name) {
        const std::string trimmed = Trim(text);
        // Unlike Free, a text made only of zeros is still shown.
        if (trimmed.empty()) return;
        Add(name, TextFromBytes(reinterpret_cast<const unsigned char*>(trimmed.data()), trimmed.size()));
    }

    // Voter registration (12), electoral zone (3), section (4), city and state (up to 22).
    void Voter(std::string_view text) {
        constexpr std::size_t kNumber = 12, kZone = 3, kSection = 4, kCity = 22;
        // Accepts 12 to 41 bytes. Zone and section are read only when complete, and the city takes
        // whatever follows.
        if (text.size() < kNumber || text.size() > kNumber + kZone + kSection + kCity)
            return Malformed("Título de eleitor");
        Digits(text.substr(0, kNumber), kNumber, "Título de eleitor", "");
        std::size_t offset = kNumber;
        if (text.size() >= offset + kZone) Digits(text.substr(offset, kZone), kZone, "Zona eleitoral", "");
        offset += kZone;
        if (text.size() >= offset + kSection) Digits(text.substr(offset, kSection), kSection, "Seção eleitoral", "");
        offset += kSection;
        // The city field is not cut to 22 bytes. Everything after the section is taken.
        if (text.size() > offset) Free(text.substr(offset), "Município e UF do título de eleitor");
    }

    std::vector<CertificateField>& m_fields;
};

// The value of an otherName as raw bytes, when it is one of the string types in use for
// these fields; nullopt for anything else.
std::optional<std::string_view> OtherNameBytes(const ASN1_TYPE* value) {
    if (value == nullptr) return std::nullopt;
    switch (value->type) {
        case V_ASN1_OCTET_STRING:
        case V_ASN1_UTF8STRING:
        case V_ASN1_PRINTABLESTRING:
        // BMPString is left out because its raw bytes are UTF-16. The ICP decoder then reports
        // such a value as malformed, while OtherNameText still converts it for display.
        case V_ASN1_IA5STRING: {
            const ASN1_STRING* text = value->value.asn1_string;
            // A negative length, which ASN1_STRING_length reports for a null string, is refused
            // before it becomes a size.
            if (text == nullptr || ASN1_STRING_length(text) < 0) return std::nullopt;
            return std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                                    static_cast<std::size_t>(ASN1_STRING_length(text)));
        }
        default:
            return std::nullopt;
    }
}

std::string OtherNameText(const ASN1_TYPE* value) {
    const std::optional<std::string_view> bytes = OtherNameBytes(value);
    if (bytes) return TextFromBytes(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
    // Only BMPString gets a conversion beyond the raw-byte types. Any other type is named as
    // non-textual.
    if (value != nullptr && value->type == V_ASN1_BMPSTRING) return StringToUtf8(value->value.asn1_string);
    return "(valor não textual)";
}

std::string IpAddressText(const ASN1_OCTET_STRING* address) {
    const int length = ASN1_STRING_length(address);
    const unsigned char* bytes = ASN1_STRING_get0_data(address);
    char text[64];
    if (length == 4) {
        // Four bytes form an IPv4 address, as in 192.168.0.1.
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
        return text;
    }
    if (length == 16) {
        std::string out;
        // Sixteen bytes form eight groups of lower-case hex without leading zeros. Runs of zero
        // groups are not shortened to "::", so 20 01 0d b8 then zeros gives 2001:db8:0:0:0:0:0:0.
        for (int i = 0; i < 16; i += 2) {
            if (i > 0) out += ':';
            std::snprintf(text, sizeof text, "%x", (bytes[i] << 8) | bytes[i + 1]);
            out += text;
        }
        return out;
    }
    return kMalformed;
}

std::string GeneralNameText(const GENERAL_NAME* name, IcpDecoder& icp) {
    int type = 0;
    void* value = GENERAL_NAME_get0_value(name, &type);
    switch (type) {
        case GEN_EMAIL:
            return "email:" + StringBytes(static_cast<const ASN1_STRING*>(value));
        case GEN_DNS:
            return "DNS:" + StringBytes(static_cast<const ASN1_STRING*>(value));
        case GEN_URI:
            return "URI:" + StringBytes(static_cast<const ASN1_STRING*>(value));
        case GEN_IPADD:
            return "IP:" + IpAddressText(static_cast<const ASN1_OCTET_STRING*>(value));
        case GEN_DIRNAME:
            return "DirName:" + NameLine(static_cast<const X509_NAME*>(value));
        case GEN_RID:
            return "RID:" + OidText(static_cast<const ASN1_OBJECT*>(value));
        case GEN_OTHERNAME: {
            ASN1_OBJECT* oid = nullptr;
            ASN1_TYPE* content = nullptr;
            if (GENERAL_NAME_get0_otherName(name, &oid, &content) != 1) return "otherName: " + std::string(kMalformed);
            const std::string oidText = OidText(oid);
            // An ICP-Brasil otherName is decoded into the identity fields and also listed raw, so
            // the alternative-names list keeps every entry.
            if (oidText.size() > kIcpArc.size() && oidText.compare(0, kIcpArc.size(), kIcpArc) == 0)
                icp.Decode(oidText, OtherNameBytes(content));
            return "otherName " + oidText + ": " + OtherNameText(content);
        }
        default:
            return "(tipo de nome não suportado)";
    }
}

void DecodeSubjectAltNames(const X509* certificate, CertificateDetails& out) {
    bool malformed = false;
    const GeneralNamesPtr names = ExtensionValue<GeneralNamesPtr>(certificate, NID_subject_alt_name, malformed);
    if (malformed) out.subjectAltNames.push_back(kMalformed);
    if (!names) return;
    // The decoder appends to out.icpFields as the names are walked, in the order the extension
    // lists them.
    IcpDecoder icp(out.icpFields);
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i)
        out.subjectAltNames.push_back(GeneralNameText(sk_GENERAL_NAME_value(names.get(), i), icp));
}

// The version field counts from 0 (v1) and is shown one up. Its range is checked on the
// long OpenSSL gives (-1 for a field past a long) before adding, as no sum is safe at
// LONG_MAX; a version that is not 1 to INT_MAX (a negative field, one past an int) shows
// as 0, no version, rather than a number the field does not hold.
int ShownVersion(long field) {
    // The field and INT_MAX are compared as longs, so field + 1 cannot overflow.
    if (field < 0 || field >= static_cast<long>(INT_MAX)) return 0;
    return static_cast<int>(field + 1);
}

X509Ptr DecodeWhole(const std::uint8_t* der, std::size_t length) {
    // d2i_X509 takes a long length, so larger inputs are refused before the cast.
    if (der == nullptr || length == 0 || length > static_cast<std::size_t>(LONG_MAX)) return nullptr;
    const unsigned char* cursor = der;
    X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(length)));
    // d2i_X509 moves cursor past what it read. Bytes left after the certificate make the whole
    // input invalid, for example a 1000-byte input whose certificate ends at byte 900.
    if (!certificate || cursor != der + length) return nullptr;
    return certificate;
}

}  // namespace

CertificateDetails DecodeCertificateDetails(const std::uint8_t* der, std::size_t length, std::time_t now) {
    CertificateDetails details;
    // The error queue is cleared before and after, so errors left by tolerant decoding do not
    // reach later OpenSSL calls in the program.
    ERR_clear_error();
    const X509Ptr certificate = DecodeWhole(der, length);
    if (!certificate) {
        ERR_clear_error();
        // Empty input and null data with length 0 give the first message. Anything else that fails
        // DecodeWhole, including trailing bytes, gives the second.
        details.error = length == 0 ? "O certificado está vazio." : "Os dados não formam um certificado X.509 válido.";
        return details;
    }
    const X509* cert = certificate.get();
    // Each decoder fills its own fields of details. A part that fails marks only those fields, and
    // ok is still set at the end.
    details.subject = NameFields(X509_get_subject_name(cert));
    details.issuer = NameFields(X509_get_issuer_name(cert));
    details.subjectLine = NameLine(X509_get_subject_name(cert));
    details.issuerLine = NameLine(X509_get_issuer_name(cert));
    DecodeSerial(cert, details);
    details.version = ShownVersion(X509_get_version(cert));
    DecodeValidity(cert, now, details);
    DecodeAlgorithms(cert, details);
    details.sha1Fingerprint = Fingerprint(EVP_sha1(), der, length);
    details.sha256Fingerprint = Fingerprint(EVP_sha256(), der, length);
    DecodeKeyUsage(cert, details);
    DecodeExtendedKeyUsage(cert, details);
    DecodeSubjectAltNames(cert, details);
    DecodeBasicConstraints(cert, details);
    ERR_clear_error();
    details.ok = true;
    return details;
}

std::string CertificateToPem(const std::uint8_t* der, std::size_t length) {
    ERR_clear_error();
    // Decoding serves only to check that the bytes are one whole certificate. The PEM body is
    // written from der itself.
    const X509Ptr certificate = DecodeWhole(der, length);
    BioPtr bio(BIO_new(BIO_s_mem()));
    // The given bytes themselves go into the block: writing the decoded X509 would give
    // OpenSSL's re-encoding, which differs from the certificate when OpenSSL tolerated
    // something on reading (a set padding bit of the signature, ...).
    if (!certificate || !bio || PEM_write_bio(bio.get(), PEM_STRING_X509, "", der, static_cast<long>(length)) <= 0) {
        ERR_clear_error();
        return {};
    }
    char* data = nullptr;
    // The data belongs to the memory BIO, so it is copied into the string before bio is freed on
    // return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    if (size <= 0 || data == nullptr) return {};
    return std::string(data, static_cast<std::size_t>(size));
}
