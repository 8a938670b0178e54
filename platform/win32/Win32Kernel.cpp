// SPDX-License-Identifier: Apache-2.0
// The native backend's process and thread services: the kernel's own.
#define KELDAR_WIN32_QUALIFIED
#include <windows.h>

#include "Win32Backend.h"

#include <cstdio>
#include <memory>

#include "NativeHandles.h"

using namespace win32ui;

namespace {

struct ThreadStart {
    win32::THREADPROC proc;
    void* parameter;
};

DWORD WINAPI RunThread(LPVOID start) {
    const std::unique_ptr<ThreadStart> owned(static_cast<ThreadStart*>(start));
    return owned->proc(owned->parameter);
}

}  // namespace

#include "platform/Win32MacrosSave.h"

void Win32Backend::Sleep(win32::DWORD milliseconds) { ::Sleep(milliseconds); }

win32::BOOL Win32Backend::CreateThread(win32::THREADPROC proc, void* parameter) {
    if (proc == nullptr) return win32::FALSE;
    auto start = std::make_unique<ThreadStart>(ThreadStart{proc, parameter});
    HANDLE thread = ::CreateThread(nullptr, 0, RunThread, start.get(), 0, nullptr);
    if (thread == nullptr) return win32::FALSE;
    start.release();      // the thread owns it now
    CloseHandle(thread);  // detached: nobody waits for it
    return win32::TRUE;
}

win32::DWORD Win32Backend::GetModuleFileNameA(win32::HINSTANCE instance, char* out, win32::DWORD size) {
    if (out == nullptr || size == 0) return 0;
    const HMODULE module = instance != nullptr ? reinterpret_cast<HMODULE>(instance) : nullptr;
    const DWORD length = ::GetModuleFileNameA(module, out, size);
    // A path cut to the buffer ends with its terminator on every Windows version.
    out[length < size ? length : size - 1] = '\0';
    return length < size ? length : size - 1;
}

void Win32Backend::ExitProcess(int code) {
    std::fflush(nullptr);
    ::ExitProcess(static_cast<UINT>(code));
}

#include "platform/Win32MacrosRestore.h"
