// SPDX-License-Identifier: Apache-2.0
// The texts of the certificate viewer, made from a decoded certificate: the name it is
// known by, attribute lists, the key, lists of extension values, long hex values cut
// into lines, and the colours of the validity statement.
#pragma once

#include <QColor>
#include <QString>

#include <string>
#include <vector>

#include "x509/CertificateDetails.h"

namespace qtui {

// What stands for a part the certificate does not have.
QString AbsentText();

// The subject's (or issuer's) common name, or its whole one-line name when it has none.
QString DisplayName(const std::vector<CertificateField>& attributes, const std::string& line);
// "Certificado — <name>".
QString ViewerTitle(const CertificateDetails& details);
// One attribute a line: "Nome comum (CN): Fulano"; attributes without a known name
// keep the one the certificate gives.
QString AttributeLines(const std::vector<CertificateField>& attributes);
// "RSA, 2048 bits", "EC (P-256), 256 bits".
QString PublicKeyText(const CertificateDetails& details);
// One value a line, or AbsentText() for an empty list.
QString ListLines(const std::vector<std::string>& values);
// Colon-separated hex cut into lines of bytesPerLine bytes.
QString HexLines(const std::string& hex, int bytesPerLine = 16);

struct ValidityColours {
    QColor text;
    QColor background;
};
// Green for a certificate valid now, red for an expired one, amber for one not yet valid.
ValidityColours ColoursFor(CertificateValidity validity);

}  // namespace qtui
