// SPDX-License-Identifier: Apache-2.0
// A dialog template of res/ as the system's in-memory dialog template (DLGTEMPLATE and
// its DLGITEMTEMPLATE records), for DialogBoxIndirectParam and CreateDialogIndirectParam.
#pragma once

#include <vector>

#include "platform/DialogTemplate.h"

namespace win32ui {

// The template's words, DWORD-aligned as the dialog manager reads them: a popup dialog
// with caption, system menu and modal frame, centred, hidden until its WM_INITDIALOG has
// run, in the template's font; each control with the class and styles its kind and flags
// name. A picture names its bitmap by resource id, so the dialog manager loads it from
// the program's resources.
std::vector<unsigned short> BuildMemoryTemplate(const DialogTemplate& dialogTemplate);

}  // namespace win32ui
