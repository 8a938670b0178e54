// SPDX-License-Identifier: Apache-2.0
// Texts of the certificate viewer.
#include "CertificateTexts.h"

#include <QStringList>

#include <string_view>

namespace qtui {
namespace {

// The explicit length keeps every byte of the UTF-8 text, embedded zero bytes included.
QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Names a person reads for the attributes found in certificate names.
QString AttributeName(const std::string& shortName) {
    // One row of the name table: the short name as it appears in a certificate name and the
    // Portuguese label shown for it.
    struct Known {
        std::string_view shortName;
        const char* name;
    };
    // A linear scan over these 17 entries finds the label. The match is case-sensitive, so "cn"
    // does not match "CN".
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
    for (const Known& known : kKnown) {
        if (known.shortName == shortName) {
            // A known name shows both forms: "CN" becomes "Nome comum (CN)".
            return QString::fromUtf8(known.name) + QStringLiteral(" (") + Utf8(shortName) + QStringLiteral(")");
        }
    }
    // An attribute that is not in the table is shown by its own short name, unchanged.
    return Utf8(shortName);
}

}  // namespace

QString AbsentText() { return QStringLiteral("(ausente)"); }

// The first CN with a non-empty value wins. An empty CN is skipped, so a later CN or the one-line
// name is used instead.
QString DisplayName(const std::vector<CertificateField>& attributes, const std::string& line) {
    for (const CertificateField& field : attributes) {
        if (field.name == "CN" && !field.value.empty()) return Utf8(field.value);
    }
    // With neither a usable CN nor a one-line name, the absent marker is shown.
    return line.empty() ? AbsentText() : Utf8(line);
}

QString ViewerTitle(const CertificateDetails& details) {
    return QStringLiteral("Certificado \u2014 ") + DisplayName(details.subject, details.subjectLine);
}

QString AttributeLines(const std::vector<CertificateField>& attributes) {
    // An empty attribute list shows the absent marker, not a blank value.
    if (attributes.empty()) return AbsentText();
    QStringList lines;
    for (const CertificateField& field : attributes)
        lines << AttributeName(field.name) + QStringLiteral(": ") + Utf8(field.value);
    return lines.join(QLatin1Char('\n'));
}

QString PublicKeyText(const CertificateDetails& details) {
    QString text = Utf8(details.publicKeyAlgorithm);
    // A bit count of zero or less is left out, so only the algorithm name is shown.
    if (details.publicKeyBits > 0) text += QStringLiteral(", %1 bits").arg(details.publicKeyBits);
    return text;
}

QString ListLines(const std::vector<std::string>& values) {
    if (values.empty()) return AbsentText();
    QStringList lines;
    for (const std::string& value : values) lines << Utf8(value);
    return lines.join(QLatin1Char('\n'));
}

// With bytesPerLine 2, "AA:BB:CC" splits into three bytes and becomes "AA:BB:\nCC". Every line but
// the last keeps its trailing colon.
QString HexLines(const std::string& hex, int bytesPerLine) {
    const QStringList bytes = Utf8(hex).split(QLatin1Char(':'));
    // A width of zero or less, or a value that already fits on one line, is returned exactly as
    // given.
    if (bytesPerLine <= 0 || bytes.size() <= bytesPerLine) return Utf8(hex);
    QStringList lines;
    for (qsizetype first = 0; first < bytes.size(); first += bytesPerLine)
        lines << bytes.mid(first, bytesPerLine).join(QLatin1Char(':'));
    return lines.join(QStringLiteral(":\n"));
}

// Each case gives the text colour first, then the background. Expired and any value not listed
// share the same pair.
ValidityColours ColoursFor(CertificateValidity validity) {
    switch (validity) {
        case CertificateValidity::Valid:
            return {QColor(0x1b, 0x6e, 0x2e), QColor(0xe3, 0xf4, 0xe6)};
        case CertificateValidity::NotYetValid:
            return {QColor(0x8a, 0x55, 0x00), QColor(0xff, 0xf1, 0xd6)};
        case CertificateValidity::Expired:
        default:
            return {QColor(0xb0, 0x1f, 0x1f), QColor(0xfb, 0xe4, 0xe4)};
    }
}

}  // namespace qtui
