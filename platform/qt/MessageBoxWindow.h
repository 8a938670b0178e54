// SPDX-License-Identifier: Apache-2.0
// The message box: caption, text, icon and buttons from MessageBoxA's type, button
// labels in Portuguese, and the answer as IDOK / IDYES / IDNO.
#pragma once

#include <QString>

#include "platform/Platform.h"

class QMessageBox;
class QWidget;

namespace qtui {

// Makes the box (not shown). A box with an owner is modal to the owner's window; a box
// without one leaves every window usable.
QMessageBox* MakeMessageBox(const QString& text, const QString& caption, UINT type, QWidget* owner);
// The answer of a finished box: the button pressed, and for a box closed without a
// button, No for a question and OK otherwise.
int MessageBoxAnswer(const QMessageBox& box);

}  // namespace qtui
