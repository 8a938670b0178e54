// SPDX-License-Identifier: Apache-2.0
// Saving a certificate to a file.
#include "CertificateSaving.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace qtui {
namespace {

using certview::CertificateFormat;
using certview::SaveFailure;

// Maps the error QSaveFile holds after a failed open or commit to a save failure. Only OpenError,
// WriteError and RenameError get their own reasons, and every other error becomes
// SaveFailure::Other.
SaveFailure WhyNotWritten(const QSaveFile& file) {
    switch (file.error()) {
        case QFileDevice::OpenError:
            return SaveFailure::CannotCreate;
        case QFileDevice::WriteError:
            return SaveFailure::WriteFailed;
        case QFileDevice::RenameError:
            return SaveFailure::CannotReplace;
        default:
            return SaveFailure::Other;
    }
}

// The path is turned to the system's separators before it goes into the shared text. That text is
// made as UTF-8 and converted back to a QString.
QString Failure(const QString& path, SaveFailure reason) {
    return FromUtf8(certview::SaveFailureText(ToUtf8(QDir::toNativeSeparators(path)), reason));
}

}  // namespace

// Passing the size as well means the whole byte string is converted, embedded zero bytes included,
// not only up to the first one.
QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

QStringList CertificateSaveFilters() {
    return {FromUtf8(certview::SaveFilterName(CertificateFormat::Der)),
            FromUtf8(certview::SaveFilterName(CertificateFormat::Pem))};
}

// Only an exact match with the second filter, the PEM one, gives PEM. An empty filter or one the
// dialog never offered falls to DER.
CertificateFormat FormatOfFilter(const QString& filter) {
    return filter == CertificateSaveFilters().at(1) ? CertificateFormat::Pem : CertificateFormat::Der;
}

bool WriteCertificateFile(const certview::SaveTarget& target, const std::vector<std::uint8_t>& der, QString& error) {
    const QString path = FromUtf8(target.path);
    const QFileInfo info(path);
    // A path that names a folder is refused before anything is converted or opened.
    if (info.isDir()) {
        error = Failure(path, SaveFailure::IsFolder);
        return false;
    }
    // info.dir() is the folder that would hold the file. A missing folder is reported as NoFolder,
    // not as the CannotCreate that the open below would give.
    if (!info.dir().exists()) {
        error = Failure(path, SaveFailure::NoFolder);
        return false;
    }
    const std::vector<std::uint8_t> bytes = certview::CertificateFileContent(der, target.format);
    const QByteArray content(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    // An empty result from the conversion is taken as a failed conversion, so no empty file is
    // written.
    if (content.isEmpty()) {
        error = Failure(path, SaveFailure::NotConverted);
        return false;
    }
    // QSaveFile writes a temporary file beside the target and renames it over the target
    // in commit(); anything that fails before leaves the target untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = Failure(path, WhyNotWritten(file));
        return false;
    }
    // After a short write, cancelWriting drops the temporary file and commit is never reached, so
    // the target keeps its old content.
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        error = Failure(path, SaveFailure::WriteFailed);
        return false;
    }
    // commit() can fail on the final rename over an existing file, which WhyNotWritten reports as
    // CannotReplace.
    if (!file.commit()) {
        error = Failure(path, WhyNotWritten(file));
        return false;
    }
    // The error is cleared on success, so a caller that reuses one QString does not see an earlier
    // message.
    error.clear();
    return true;
}

}  // namespace qtui
