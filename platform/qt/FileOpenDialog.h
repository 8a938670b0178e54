// SPDX-License-Identifier: Apache-2.0
// The file-open dialog behind GetOpenFileNameA: a non-native QFileDialog modal to its
// owner window, with the record's filter list, title and starting directory, and the
// chosen files written back into the record.
#pragma once

#include <QStringList>

#include "WindowWait.h"
#include "platform/Platform.h"

class QWidget;

namespace qtui {

// Qt name filters from a filter list of (description, pattern) pairs; an empty pattern
// stands for every file.
QStringList NameFilters(const char* filterPairs);

// Writes the chosen files into the record: one file as its full path; several (with
// OFN_ALLOWMULTISELECT) as "directory name1 name2 ...". The text is Windows-1252 and must
// fit in nMaxFile-1 characters; lpSelectedPaths, when given, receives every full path as
// the file system's bytes. FALSE, with nothing written, when anything does not fit.
BOOL StoreChosenFiles(OPENFILENAMEA& record, const QStringList& files);

// Opens the dialog for the record (owner: the window it is modal to, or nullptr); it
// calls finish with TRUE once the record holds the choice, FALSE for a cancel.
void OpenFileDialog(OPENFILENAMEA& record, QWidget* owner, const Finish& finish);

}  // namespace qtui
