// SPDX-License-Identifier: Apache-2.0
// The client's side of the native stories.
#include "ClientUnderTest.h"

#include "maindialog/MainDialog.h"
#include "session/ClientSession.h"
#include "session/Settings.h"
#include "tests/support/FakeTokenLibrary.h"
#include "token/TokenLibrary.h"

namespace story {

// The fake library is installed before the session is reset, so the new session starts on it with
// the default settings.
void ResetClient(FakeTokenLibrary& library) {
    SetTokenLibrary(&library);
    ResetClientSessionForStart(Settings{});
}

// A null library leaves no pointer to a test's fake after it ends.
void ForgetClient() { SetTokenLibrary(nullptr); }

win32::DLGPROC MainWindowProcedure() { return MainDlgProc; }

std::string SelectedLabel() { return Session().selectedLabel; }

}  // namespace story
