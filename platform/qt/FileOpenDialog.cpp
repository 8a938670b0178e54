// SPDX-License-Identifier: Apache-2.0
// The file-open dialog.
#include "FileOpenDialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <cstring>
#include <string>
#include <vector>

#include "Cp1252.h"

namespace qtui {
namespace {

// Turns a pattern list such as "*.txt;*.md" into Qt's space-separated "*.txt *.md". simplified()
// folds the double spaces that "a; b" leaves. A blank pattern becomes "*".
QString PatternsOf(const char* pattern) {
    QString patterns = FromCp1252(pattern).trimmed();
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    return patterns.isEmpty() ? QStringLiteral("*") : patterns.simplified();
}

}  // namespace

// The list is NUL-terminated strings alternating description and pattern, ended by an empty
// string. Example: "Texts\0*.txt;*.md\0\0" gives one filter, "Texts (*.txt *.md)". A null list
// gives no filters.
QStringList NameFilters(const char* filterPairs) {
    QStringList filters;
    if (filterPairs == nullptr) return filters;
    const char* cursor = filterPairs;
    while (*cursor != '\0') {
        const char* description = cursor;
        // The pattern starts just past the description's terminating NUL, so every description
        // must be followed by its pattern string.
        const char* pattern = description + std::strlen(description) + 1;
        const QString patterns = PatternsOf(pattern);
        const QString text = FromCp1252(description).trimmed();
        const QString suffix = QStringLiteral("(") + patterns + QStringLiteral(")");
        // Qt reads the patterns from the last parentheses of the text.
        filters << (text.endsWith(suffix) ? text : text + QStringLiteral(" ") + suffix);
        // Steps past the pattern's NUL. An empty string there ends the loop.
        cursor = pattern + std::strlen(pattern) + 1;
    }
    return filters;
}

BOOL StoreChosenFiles(OPENFILENAMEA& record, const QStringList& files) {
    // The count is cleared first, so any FALSE return leaves no paths from an earlier call.
    if (record.lpSelectedPaths != nullptr) record.lpSelectedPaths->count = 0;
    if (files.isEmpty() || record.lpstrFile == nullptr || record.nMaxFile == 0) return FALSE;

    std::string text;
    if (files.size() == 1) {
        text = ToCp1252(QDir::toNativeSeparators(QFileInfo(files.first()).absoluteFilePath()));
    } else {
        // For several files, the directory comes from the first one and only the bare names follow
        // it. Example: /a/x.txt and /a/y.txt give "/a x.txt y.txt".
        text = ToCp1252(QDir::toNativeSeparators(QFileInfo(files.first()).absolutePath()));
        for (const QString& file : files) text += ' ' + ToCp1252(QFileInfo(file).fileName());
    }
    // nMaxFile counts the terminating NUL, so the text may take at most nMaxFile-1 bytes. nMaxFile
    // is known to be non-zero here, so the subtraction cannot wrap.
    if (text.size() > record.nMaxFile - 1) return FALSE;

    // Every size check finishes before anything is written, so a FALSE return leaves the buffers
    // as they were.
    std::vector<QByteArray> paths;
    if (record.lpSelectedPaths != nullptr) {
        if (files.size() > PathList::kMaxPaths) return FALSE;
        for (const QString& file : files) {
            // encodeName gives the bytes the file system uses, not Windows-1252 like the text
            // above.
            paths.push_back(QFile::encodeName(QFileInfo(file).absoluteFilePath()));
            if (paths.back().size() > PathList::kMaxPath - 1) return FALSE;
        }
    }

    CopyText(text, record.lpstrFile, static_cast<int>(record.nMaxFile));
    if (record.lpstrFileTitle != nullptr && record.nMaxFileTitle > 0) {
        CopyText(ToCp1252(QFileInfo(files.first()).fileName()), record.lpstrFileTitle,
                 static_cast<int>(record.nMaxFileTitle));
    }
    if (record.lpSelectedPaths != nullptr) {
        PathList& list = *record.lpSelectedPaths;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            std::memcpy(list.paths[i], paths[i].constData(), static_cast<std::size_t>(paths[i].size()));
            // The terminator fits because each path was checked against kMaxPath-1.
            list.paths[i][paths[i].size()] = '\0';
        }
        list.count = static_cast<int>(paths.size());
    }
    return TRUE;
}

void OpenFileDialog(OPENFILENAMEA& record, QWidget* owner, const Finish& finish) {
    // Without a title the dialog is called "Abrir".
    const QString title = record.lpstrTitle != nullptr ? FromCp1252(record.lpstrTitle) : QStringLiteral("Abrir");
    const QString directory = record.lpstrInitialDir != nullptr ? FromCp1252(record.lpstrInitialDir) : QString();
    auto* dialog = new QFileDialog(owner, title, directory);
    dialog->setObjectName(QStringLiteral("file-open-dialog"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode((record.Flags & OFN_ALLOWMULTISELECT) != 0 ? QFileDialog::ExistingFiles
                                                                   : QFileDialog::ExistingFile);
    const QStringList filters = NameFilters(record.lpstrFilter);
    if (!filters.isEmpty()) {
        dialog->setNameFilters(filters);
        // nFilterIndex counts from 1. Zero or an index past the list leaves Qt's own choice of
        // filter.
        const int index = static_cast<int>(record.nFilterIndex);
        if (index >= 1 && index <= filters.size()) dialog->selectNameFilter(filters.at(index - 1));
    }
    // A name already in the buffer is offered as the initial selection.
    if (record.lpstrFile != nullptr && record.nMaxFile > 0 && record.lpstrFile[0] != '\0') {
        dialog->selectFile(FromCp1252(record.lpstrFile));
    }
    dialog->setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    // Only the record's address is kept, so the record must outlive the dialog until finish has
    // been called.
    OPENFILENAMEA* target = &record;
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, target, finish](int result) {
        // Only an accepted dialog writes files. StoreChosenFiles can still answer FALSE when the
        // choice does not fit.
        const BOOL chosen = result == QDialog::Accepted ? StoreChosenFiles(*target, dialog->selectedFiles()) : FALSE;
        if (result != QDialog::Accepted && target->lpSelectedPaths != nullptr) target->lpSelectedPaths->count = 0;
        // deleteLater, because this runs inside the dialog's own signal.
        dialog->deleteLater();
        finish(chosen);
    });
    // show() returns at once. The answer arrives later, through finish.
    dialog->show();
}

}  // namespace qtui
