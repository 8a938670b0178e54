// SPDX-License-Identifier: Apache-2.0
// Saving a certificate to a file: the two formats the viewer offers, the format a chosen
// name and filter mean, and an atomic write (a temporary file in the target's directory,
// renamed over the target only once it is complete).
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace qtui {

enum class CertificateFormat { Der, Pem };

// The file dialog's filters: DER first, then PEM.
QStringList CertificateSaveFilters();

struct SaveTarget {
    QString path;
    CertificateFormat format = CertificateFormat::Der;
};

// A name ending in one of the formats' own suffixes (.cer, .der / .pem, .crt) is saved in
// that format; any other name in the format of the chosen filter, and a name without a
// suffix gets that filter's first suffix.
SaveTarget ResolveSaveTarget(const QString& chosenPath, const QString& chosenFilter);

// Writes the certificate (DER bytes) in the format asked for. On failure the target is
// left as it was and error says why, in Portuguese.
bool WriteCertificateFile(const SaveTarget& target, const std::vector<std::uint8_t>& der, QString& error);

}  // namespace qtui
