// SPDX-License-Identifier: Apache-2.0
// Texts of the certificate viewer.
#include "CertificateTexts.h"

#include <string_view>

namespace certview {
namespace {

// Names a person reads for the attributes found in certificate names.
std::string AttributeName(const std::string& shortName) {
    // Pairs each attribute short name with the Portuguese name shown for it.
    struct Known {
        std::string_view shortName;
        const char* name;
    };
    static constexpr Known kKnown[] = {
        {"CN", "Nome comum"},
        {"O", "Organiza\u00e7\u00e3o"},
        {"OU", "Unidade organizacional"},
        {"C", "Pa\u00eds"},
        {"ST", "Estado"},
        {"L", "Localidade"},
        {"street", "Endere\u00e7o"},
        {"postalCode", "CEP"},
        {"emailAddress", "E-mail"},
        {"serialNumber", "N\u00famero de s\u00e9rie"},
        {"title", "Cargo"},
        {"GN", "Prenome"},
        {"SN", "Sobrenome"},
        {"initials", "Iniciais"},
        {"DC", "Componente de dom\u00ednio"},
        {"UID", "Identificador"},
        {"organizationIdentifier", "Identificador da organiza\u00e7\u00e3o"},
    };
    // Case-sensitive linear search: "CN" gives "Nome comum (CN)", while "cn" or an attribute not
    // in the table comes back unchanged.
    for (const Known& known : kKnown) {
        if (known.shortName == shortName) return std::string(known.name) + " (" + shortName + ")";
    }
    return shortName;
}

// The separator goes only between lines, never before the first or after the last; an empty list
// gives an empty text.
std::string Joined(const std::vector<std::string>& lines, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += separator;
        text += lines[i];
    }
    return text;
}

// Where a path's file name starts: after its last '/' or '\'.
std::size_t FileNameStart(const std::string& path) {
    // Either separator counts, so for "C:\a/b.cer" the file name starts after the '/', at "b.cer".
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

// The suffix of a path's file name (after its last dot), lower-cased; empty without one.
std::string Suffix(const std::string& path) {
    const std::size_t start = FileNameStart(path);
    // A dot before the file name's start belongs to a folder. For "dir.x/file" the dot is at 3 and
    // the name starts at 6, so there is no suffix.
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < start) return {};
    std::string suffix = path.substr(dot + 1);
    for (char& c : suffix) {
        // Only ASCII letters are lowered, so "a.PEM" gives "pem" and bytes of multi-byte
        // characters are left as they are.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return suffix;
}

// Both tests expect a suffix already lowered by Suffix.
bool IsDerSuffix(const std::string& suffix) { return suffix == "cer" || suffix == "der"; }
bool IsPemSuffix(const std::string& suffix) { return suffix == "pem" || suffix == "crt"; }

std::string Trimmed(const std::string& text) {
    // An empty or all-whitespace text gives an empty one rather than an out-of-range substr.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The first count characters of a UTF-8 text, never cutting one in two.
std::string FirstCharacters(const std::string& text, std::size_t count) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A byte that is not 10xxxxxx starts a character. When the (count+1)th start is reached at
        // i, the text is cut before it. For "ação" with count 2 the starts are at 0, 1, 3 and 5,
        // so at i=3 the result is "aç", three bytes.
        const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts && characters++ == count) return text.substr(0, i);
    }
    return text;
}

// Curly double quotes, U+201C and U+201D.
std::string Quoted(const std::string& text) { return "\u201c" + text + "\u201d"; }

std::string FormatName(CertificateFormat format) { return format == CertificateFormat::Pem ? "PEM" : "DER"; }

}  // namespace

// SuggestedFileName compares against this text, so it marks an absent name as well as showing one.
std::string AbsentText() { return "(ausente)"; }

// The first CN with a non-empty value wins. With none, the one-line name is used, and with that
// empty too, AbsentText().
std::string DisplayName(const std::vector<CertificateField>& attributes, const std::string& line) {
    for (const CertificateField& field : attributes) {
        if (field.name == "CN" && !field.value.empty()) return field.value;
    }
    return line.empty() ? AbsentText() : line;
}

std::string ViewerTitle(const CertificateDetails& details) {
    return "Certificado \u2014 " + DisplayName(details.subject, details.subjectLine);
}

std::string IssuerHeading(const CertificateDetails& details) {
    return "Emitido por: " + DisplayName(details.issuer, details.issuerLine);
}

std::string AttributeLines(const std::vector<CertificateField>& attributes) {
    // An empty list shows AbsentText() instead of an empty row.
    if (attributes.empty()) return AbsentText();
    std::vector<std::string> lines;
    for (const CertificateField& field : attributes) lines.push_back(AttributeName(field.name) + ": " + field.value);
    return Joined(lines, "\n");
}

std::string PublicKeyText(const CertificateDetails& details) {
    std::string text = details.publicKeyAlgorithm;
    // The size is left out when the decoder gives 0 bits, leaving only the algorithm name.
    if (details.publicKeyBits > 0) text += ", " + std::to_string(details.publicKeyBits) + " bits";
    return text;
}

std::string ListLines(const std::vector<std::string>& values) {
    return values.empty() ? AbsentText() : Joined(values, "\n");
}

// Counts colons and turns each bytesPerLine-th one into ":\n". "AA:BB:CC:DD" with 2 gives
// "AA:BB:\nCC:DD". A count of 0 or less returns the text unchanged, which also keeps the modulo
// away from zero.
std::string HexLines(const std::string& hex, int bytesPerLine) {
    if (bytesPerLine <= 0) return hex;
    std::string text;
    int bytes = 0;
    for (char c : hex) {
        if (c == ':' && ++bytes % bytesPerLine == 0) {
            text += ":\n";
            continue;
        }
        text += c;
    }
    return text;
}

std::string ValidityText(const CertificateDetails& details) {
    // The decoder dates the other two statements; a valid one says until when.
    if (details.validity == CertificateValidity::Valid)
        return details.validityStatement + " at\u00e9 " + details.notAfter;
    return details.validityStatement;
}

ValidityColours ColoursFor(CertificateValidity validity) {
    // Dark text on a light background of the same hue. The default arm gives any validity not
    // listed the expired colours.
    switch (validity) {
        case CertificateValidity::Valid:
            return {{0x1b, 0x6e, 0x2e}, {0xe3, 0xf4, 0xe6}};
        case CertificateValidity::NotYetValid:
            return {{0x8a, 0x55, 0x00}, {0xff, 0xf1, 0xd6}};
        case CertificateValidity::Expired:
        default:
            return {{0xb0, 0x1f, 0x1f}, {0xfb, 0xe4, 0xe4}};
    }
}

// Seven rows. SHA-1's 20 bytes are cut at 10 a line and SHA-256's 32 at the default 16, two lines
// each; the three hex rows are fixed-pitch.
std::vector<ViewerRow> GeneralRows(const CertificateDetails& d) {
    return {
        {"issued-to", "Emitido para", DisplayName(d.subject, d.subjectLine)},
        {"issued-by", "Emitido por", DisplayName(d.issuer, d.issuerLine)},
        {"valid-from", "V\u00e1lido a partir de", d.notBefore},
        {"valid-until", "V\u00e1lido at\u00e9", d.notAfter},
        {"serial-number", "N\u00famero de s\u00e9rie", HexLines(d.serialNumber), true},
        {"sha1-fingerprint", "Impress\u00e3o digital SHA-1", HexLines(d.sha1Fingerprint, 10), true},
        {"sha256-fingerprint", "Impress\u00e3o digital SHA-256", HexLines(d.sha256Fingerprint), true},
    };
}

std::vector<ViewerRow> DetailsRows(const CertificateDetails& d) {
    // The decoder gives 0 for a version field out of any sensible range.
    const std::string version = d.version > 0 ? std::to_string(d.version) : "(valor malformado)";
    return {
        {"subject", "Assunto", AttributeLines(d.subject)},
        {"issuer", "Emissor", AttributeLines(d.issuer)},
        {"version", "Vers\u00e3o", version},
        {"signature-algorithm", "Algoritmo de assinatura", d.signatureAlgorithm},
        {"public-key", "Chave p\u00fablica", PublicKeyText(d)},
        {"key-usage", "Uso da chave", ListLines(d.keyUsage)},
        {"extended-key-usage", "Uso estendido da chave", ListLines(d.extendedKeyUsage)},
        {"subject-alt-names", "Nomes alternativos", ListLines(d.subjectAltNames)},
        {"basic-constraints", "Restri\u00e7\u00f5es b\u00e1sicas",
         d.basicConstraints.empty() ? AbsentText() : d.basicConstraints},
    };
}

// Every row shares the key "icp-value" and is named by the field itself, in the decoder's order.
std::vector<ViewerRow> IcpRows(const CertificateDetails& details) {
    std::vector<ViewerRow> rows;
    for (const CertificateField& field : details.icpFields) rows.push_back({"icp-value", field.name, field.value});
    return rows;
}

// ---- saving ------------------------------------------------------------------------------

std::string SaveFilterName(CertificateFormat format) {
    // Within each filter name the suffixes are in the same order as in SaveFilterPatterns.
    return format == CertificateFormat::Pem ? "Certificado PEM (*.pem *.crt)" : "Certificado DER (*.cer *.der)";
}

std::string SaveFilterPatterns(CertificateFormat format) {
    return format == CertificateFormat::Pem ? "*.pem;*.crt" : "*.cer;*.der";
}

// Starts from the chosen filter's format, then lets our suffixes override it. "a.PEM" under the
// DER filter becomes PEM, and "a" under PEM becomes "a.pem". "a.txt" keeps its name and the
// filter's format.
SaveTarget ResolveSaveTarget(const std::string& chosenPath, CertificateFormat chosenFilter) {
    SaveTarget target{chosenPath, chosenFilter};
    const std::string suffix = Suffix(chosenPath);
    if (IsDerSuffix(suffix)) {
        target.format = CertificateFormat::Der;
    } else if (IsPemSuffix(suffix)) {
        target.format = CertificateFormat::Pem;
    } else if (suffix.empty()) {
        target.path += target.format == CertificateFormat::Pem ? ".pem" : ".cer";
    }
    return target;
}

std::string SuggestedFileName(const CertificateDetails& details) {
    // Control bytes and the characters Windows refuses in file names become '_'. Bytes from 0x80
    // up are kept, so UTF-8 names survive.
    std::string name = Trimmed(DisplayName(details.subject, details.subjectLine));
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
            c = '_';
    }
    // A name that is absent or starts with a dot falls back to "certificado".
    if (name.empty() || name == AbsentText() || name.front() == '.') name = "certificado";
    // The cut to 120 characters comes before ".cer" is added, so the suffix is never cut.
    return FirstCharacters(name, 120) + ".cer";
}

std::string WithFormatSuffix(const std::string& fileName, CertificateFormat format) {
    const std::string suffix = Suffix(fileName);
    const bool pem = IsPemSuffix(suffix);
    // A name without one of our suffixes is returned as it is.
    if (!pem && !IsDerSuffix(suffix)) return fileName;
    if (pem == (format == CertificateFormat::Pem)) return fileName;
    // Replaces only the suffix, keeping the base name's case: "a.CRT" saved as DER becomes
    // "a.cer". The lowered suffix has the same length as the original.
    return fileName.substr(0, fileName.size() - suffix.size()) + (format == CertificateFormat::Pem ? "pem" : "cer");
}

std::vector<std::uint8_t> CertificateFileContent(const std::vector<std::uint8_t>& der, CertificateFormat format) {
    if (format == CertificateFormat::Der) return der;
    const std::string pem = CertificateToPem(der.data(), der.size());
    return std::vector<std::uint8_t>(pem.begin(), pem.end());
}

std::string SaveFailureText(const std::string& path, SaveFailure reason) {
    // Indexed by the SaveFailure value, so these texts must stay in the enum's order, IsFolder
    // through Other. A new enumerator needs its text at the same place.
    static constexpr const char* kReasons[] = {
        "j\u00e1 existe uma pasta com esse nome",
        "a pasta n\u00e3o existe",
        "o certificado n\u00e3o p\u00f4de ser convertido",
        "o arquivo n\u00e3o p\u00f4de ser criado nessa pasta",
        "a grava\u00e7\u00e3o falhou",
        "o arquivo existente n\u00e3o p\u00f4de ser substitu\u00eddo",
        "erro de grava\u00e7\u00e3o",
    };
    // The path is quoted as given, and the reason text already lacks a final full stop.
    return "N\u00e3o foi poss\u00edvel salvar o certificado em " + Quoted(path) + ": " +
           kReasons[static_cast<int>(reason)] + ".";
}

std::string SaveOutOfMemoryText() { return "N\u00e3o h\u00e1 mem\u00f3ria para salvar o certificado."; }

// FormatName gives "PEM" or "DER" in the parentheses.
std::string SavedText(const std::string& path, CertificateFormat format) {
    return "Certificado salvo em " + Quoted(path) + " (" + FormatName(format) + ").";
}

std::string ReplaceQuestionText(const std::string& path) {
    return "O arquivo " + Quoted(path) + " j\u00e1 existe. Deseja substitu\u00ed-lo?";
}

std::string SaveCaption() { return "Salvar certificado"; }

}  // namespace certview
