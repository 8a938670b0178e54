// SPDX-License-Identifier: Apache-2.0
// The status line is the main window's IDC_STATUS field.
#include "session/StatusLine.h"

#include "platform/Platform.h"
#include "res/resource.h"
#include "session/ClientSession.h"

void SetStatusText(const char* text) { SetDlgItemTextA(Session().hMainDlg, IDC_STATUS, text); }
