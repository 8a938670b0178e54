// SPDX-License-Identifier: Apache-2.0
// keldar-cliente: wires the Qt backend, the token library and the client together.
#include <QApplication>

#include <chrono>
#include <cstdio>

#include "platform/qt/QtBackend.h"
#include "platform/qt/SingleInstance.h"
#include "platform/qt/TerminationSignals.h"
#include "program/Startup.h"
#include "res/Resources.h"
#include "session/ClientSession.h"
#include "session/InstalledLibrary.h"
#include "session/Settings.h"
#include "token/softtoken/SoftToken.h"
#include "x509/CryptoMemory.h"

int main(int argc, char** argv) {
    if (!WipeOpenSslFrees()) std::fputs("keldar: OpenSSL's freed memory is not wiped\n", stderr);
    // One client per user: a second start brings the first one's window to the front
    // and ends (exit code 0) before it opens a window or touches the token.
    qtui::SingleInstance instance(qtui::InstanceDirectory(EmbeddedTokenDir(), ClientResources().programName),
                                  qtui::InstanceKey(SettingsFilePath(), EmbeddedTokenDir()));
    const qtui::SingleInstance::Claim claim = instance.TryClaim();
    if (claim == qtui::SingleInstance::Claim::Running) {
        if (!instance.AskToRaise(std::chrono::seconds(3)))
            std::fputs("keldar: the client is already running, but its window could not be brought up\n", stderr);
        return 0;
    }
    if (claim == qtui::SingleInstance::Claim::Unavailable)
        std::fputs("keldar: no private directory for the instance lock; a second start is not prevented\n", stderr);

    QApplication application(argc, argv);
    QtBackend backend(ClientResources());
    SetBackend(&backend);
    instance.OnRaiseRequest([&backend] { backend.RaiseMainWindow(); });
    // Asked to end (a shutdown, kill, Ctrl+C, the terminal gone), the client closes its
    // window as the close button does: secrets wiped, the module finalised, exit code 1.
    // Before the window is open there is only start-up to end, the same way.
    const bool signalsCaught = qtui::OnTerminationSignals([&backend] {
        if (HWND window = backend.MainWindow(); window != nullptr) {
            PostMessageA(window, WM_CLOSE, 0, 0);
            return;
        }
        ForgetSessionSecrets();
        ReleaseTokenLibrary();
        ExitProcess(1);
    });
    if (!signalsCaught) std::fputs("keldar: a signal to end would not close the window first\n", stderr);
    return RunClient(nullptr);
}
