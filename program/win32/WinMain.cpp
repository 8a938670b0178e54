// SPDX-License-Identifier: Apache-2.0
// keldar-cliente for Windows: wires the native backend, the token library and the client
// together. The system enters at WinMain; the command line and show command are not used.
#include "platform/win32/Win32Backend.h"
#include "program/Startup.h"
#include "res/Resources.h"
#include "x509/CryptoMemory.h"

// Called by the C runtime under this C name with the program's instance handle.
extern "C" int WinMain(void* instance, void* /*previous*/, char* /*commandLine*/, int /*show*/) {
    // Nothing is shown when it fails: a windowed program has no console to say it on.
    (void)WipeOpenSslFrees();
    const HINSTANCE program = static_cast<HINSTANCE>(instance);
    Win32Backend backend(ClientResources(), program);
    SetBackend(&backend);
    return RunClient(program);
}
