// SPDX-License-Identifier: Apache-2.0
// The client's side of the native stories, in words a file that also reads the system's
// headers can use: the client's own headers speak the platform's bare names, which
// <windows.h> would make ambiguous, so they are read only in ClientUnderTest.cpp.
#pragma once

#include <string>

#include "platform/Platform.h"

class FakeTokenLibrary;

namespace story {

// The client starts from zero on this library, with the default settings.
void ResetClient(FakeTokenLibrary& library);
// The client lets the library go.
void ForgetClient();
// The main window's procedure.
win32::DLGPROC MainWindowProcedure();
// The name the view and delete commands would act on.
std::string SelectedLabel();

}  // namespace story
