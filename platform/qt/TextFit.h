// SPDX-License-Identifier: Apache-2.0
// Keeps a one-line label readable in its fixed width: the templates were laid out for a
// narrower font than this system has, so a static text, check box or radio button whose
// text would be clipped takes a slightly smaller font instead.
#pragma once

class QWidget;

namespace qtui {

// Gives the control the dialog's font again, then lowers its size in half points (not
// below a readable floor) until its text fits. Controls of other kinds are left alone.
void FitTextToWidth(QWidget* control);

}  // namespace qtui
