// SPDX-License-Identifier: Apache-2.0
// Saving a certificate to a file.
#include "CertificateSaving.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <string>

#include "x509/CertificateDetails.h"

namespace qtui {
namespace {

const QString kDerFilter = QStringLiteral("Certificado DER (*.cer *.der)");
const QString kPemFilter = QStringLiteral("Certificado PEM (*.pem *.crt)");

bool HasSuffix(const QString& path, const QStringList& suffixes) {
    const QString suffix = QFileInfo(path).suffix();
    for (const QString& known : suffixes) {
        if (suffix.compare(known, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

QString WhyNotWritten(const QSaveFile& file) {
    switch (file.error()) {
        case QFileDevice::OpenError:
            return QStringLiteral("o arquivo n\u00e3o p\u00f4de ser criado nessa pasta");
        case QFileDevice::WriteError:
            return QStringLiteral("a grava\u00e7\u00e3o falhou");
        case QFileDevice::RenameError:
            return QStringLiteral("o arquivo existente n\u00e3o p\u00f4de ser substitu\u00eddo");
        default:
            return QStringLiteral("erro de grava\u00e7\u00e3o");
    }
}

QString Failure(const QString& path, const QString& reason) {
    return QStringLiteral("N\u00e3o foi poss\u00edvel salvar o certificado em \u201c%1\u201d: %2.")
        .arg(QDir::toNativeSeparators(path), reason);
}

}  // namespace

QStringList CertificateSaveFilters() { return {kDerFilter, kPemFilter}; }

SaveTarget ResolveSaveTarget(const QString& chosenPath, const QString& chosenFilter) {
    static const QStringList kDerSuffixes = {QStringLiteral("cer"), QStringLiteral("der")};
    static const QStringList kPemSuffixes = {QStringLiteral("pem"), QStringLiteral("crt")};
    SaveTarget target{chosenPath, chosenFilter == kPemFilter ? CertificateFormat::Pem : CertificateFormat::Der};
    if (HasSuffix(chosenPath, kDerSuffixes)) {
        target.format = CertificateFormat::Der;
    } else if (HasSuffix(chosenPath, kPemSuffixes)) {
        target.format = CertificateFormat::Pem;
    } else if (QFileInfo(chosenPath).suffix().isEmpty()) {
        target.path += target.format == CertificateFormat::Pem ? QStringLiteral(".pem") : QStringLiteral(".cer");
    }
    return target;
}

bool WriteCertificateFile(const SaveTarget& target, const std::vector<std::uint8_t>& der, QString& error) {
    const QFileInfo info(target.path);
    if (info.isDir()) {
        error = Failure(target.path, QStringLiteral("j\u00e1 existe uma pasta com esse nome"));
        return false;
    }
    if (!info.dir().exists()) {
        error = Failure(target.path, QStringLiteral("a pasta n\u00e3o existe"));
        return false;
    }
    QByteArray content;
    if (target.format == CertificateFormat::Pem) {
        const std::string pem = CertificateToPem(der.data(), der.size());
        content = QByteArray(pem.data(), static_cast<qsizetype>(pem.size()));
    } else {
        content = QByteArray(reinterpret_cast<const char*>(der.data()), static_cast<qsizetype>(der.size()));
    }
    if (content.isEmpty()) {
        error = Failure(target.path, QStringLiteral("o certificado n\u00e3o p\u00f4de ser convertido"));
        return false;
    }
    // QSaveFile writes a temporary file beside the target and renames it over the target
    // in commit(); anything that fails before leaves the target untouched.
    QSaveFile file(target.path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = Failure(target.path, WhyNotWritten(file));
        return false;
    }
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        error = Failure(target.path, QStringLiteral("a grava\u00e7\u00e3o falhou"));
        return false;
    }
    if (!file.commit()) {
        error = Failure(target.path, WhyNotWritten(file));
        return false;
    }
    error.clear();
    return true;
}

}  // namespace qtui
