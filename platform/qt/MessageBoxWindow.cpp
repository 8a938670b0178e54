// SPDX-License-Identifier: Apache-2.0
// Message boxes.
#include "MessageBoxWindow.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace qtui {
namespace {

// Only the icon bits are compared, so an unlisted combination shows no icon.
QMessageBox::Icon IconOf(UINT type) {
    switch (type & MB_ICON_MASK) {
        case MB_ICONERROR:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONWARNING:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

// Only MB_YESNO makes a question. Any other button set, OK/Cancel among them, falls back to a
// single OK button.
bool IsQuestion(UINT type) { return (type & MB_BUTTONS_MASK) == MB_YESNO; }

}  // namespace

QMessageBox* MakeMessageBox(const QString& text, const QString& caption, UINT type, QWidget* owner) {
    auto* box = new QMessageBox(owner);
    box->setWindowTitle(caption);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setIcon(IconOf(type));
    if (IsQuestion(type)) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->button(QMessageBox::Yes)->setText(QStringLiteral("Sim"));
        box->button(QMessageBox::No)->setText(QStringLiteral("N\u00e3o"));
        // A question that destroys something names No as the button Enter presses.
        const bool noByDefault = (type & MB_DEFBUTTON_MASK) == MB_DEFBUTTON2;
        box->setDefaultButton(noByDefault ? QMessageBox::No : QMessageBox::Yes);
        // Escape answers No.
        box->setEscapeButton(QMessageBox::No);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
        box->button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
    }
    // Without an owner the box is not modal at all, so every window stays usable.
    box->setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::NonModal);
    return box;
}

int MessageBoxAnswer(const QMessageBox& box) {
    // The kind of box is read back from its buttons: only a question has a Yes button.
    const bool question = box.button(QMessageBox::Yes) != nullptr;
    const QAbstractButton* clicked = box.clickedButton();
    // No clicked button is recorded, so the box closed some other way.
    if (clicked == nullptr) return question ? IDNO : IDOK;
    if (question) return clicked == box.button(QMessageBox::Yes) ? IDYES : IDNO;
    return IDOK;
}

}  // namespace qtui
