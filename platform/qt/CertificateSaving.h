// SPDX-License-Identifier: Apache-2.0
// Saving a certificate to a file from the Qt viewer: the file dialog's filters, the format
// a filter means, and an atomic write (a temporary file in the target's directory, renamed
// over the target only once it is complete). What a name means and the texts are the
// shared ones (platform/CertificateTexts.h).
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/CertificateTexts.h"

namespace qtui {

QString FromUtf8(const std::string& text);
std::string ToUtf8(const QString& text);

// The file dialog's filters: DER first, then PEM.
QStringList CertificateSaveFilters();
// The format a filter of CertificateSaveFilters() stands for (DER for any other).
certview::CertificateFormat FormatOfFilter(const QString& filter);

// Writes the certificate (DER bytes) in the format asked for; the target's path is UTF-8.
// On failure the target is left as it was and error says why, in Portuguese.
bool WriteCertificateFile(const certview::SaveTarget& target, const std::vector<std::uint8_t>& der, QString& error);

}  // namespace qtui
