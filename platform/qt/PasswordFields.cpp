// SPDX-License-Identifier: Apache-2.0
// Wiping the texts of password fields.
#include "PasswordFields.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QString>
#include <QWidget>

#include "x509/SecureBytes.h"

namespace qtui {

void WipeSharedText(QString& text) {
    QString::DataPointer& storage = text.data_ptr();
    if (!storage.isMutable()) return;
    char16_t* first = storage.data() - storage.freeSpaceAtBegin();
    SecureWipe(first, static_cast<std::size_t>(storage.constAllocatedCapacity()) * sizeof(char16_t));
}

void WipePasswordText(QLineEdit& edit) {
    if (edit.echoMode() == QLineEdit::Normal) return;
    QString typed = edit.text();  // shares the edit's storage
    WipeSharedText(typed);
}

void ClearPasswordFields(QWidget& window) {
    for (QLineEdit* edit : window.findChildren<QLineEdit*>()) {
        if (edit->echoMode() == QLineEdit::Normal) continue;
        WipePasswordText(*edit);
        // setText, unlike clear(), also drops the edit's undo history.
        const QSignalBlocker quiet(edit);
        edit->setText(QString());
    }
}

}  // namespace qtui
