// SPDX-License-Identifier: Apache-2.0
// Password fields: what a person typed into them is wiped in place before Qt lets the
// text go, so no freed block of the heap still holds a PIN or a password.
#pragma once

class QLineEdit;
class QString;
class QWidget;

namespace qtui {

// Overwrites every character the string's storage holds (its whole capacity, the spare
// room included), in place: the storage is shared with every QString holding the same
// text, the line edit's own among them. Static text (a literal) is left alone.
void WipeSharedText(QString& text);

// A password field's text, wiped in place (nothing for a field that shows its text).
// Qt wipes it itself only when the field is destroyed: a new text set, or the field
// emptied, lets the old one go as it is.
void WipePasswordText(QLineEdit& edit);

// Wipes and empties every password field (a line edit that hides its text) of window.
void ClearPasswordFields(QWidget& window);

}  // namespace qtui
