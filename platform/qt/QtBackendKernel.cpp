// SPDX-License-Identifier: Apache-2.0
// The Qt backend's process and thread services.
#include "QtBackend.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <thread>

#include "Cp1252.h"
#include "PasswordFields.h"

// ---- kernel services ---------------------------------------------------------------

void QtBackend::Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

BOOL QtBackend::CreateThread(THREADPROC proc, void* parameter) {
    if (proc == nullptr) return FALSE;
    try {
        std::thread(proc, parameter).detach();
        return TRUE;
    } catch (const std::system_error&) {
        return FALSE;
    }
}

DWORD QtBackend::GetModuleFileNameA(HINSTANCE, char* out, DWORD size) {
    if (out == nullptr || size == 0) return 0;
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        out[0] = '\0';
        return 0;
    }
    return static_cast<DWORD>(
        qtui::CopyText(executable.string(), out, static_cast<int>(std::min<DWORD>(size, INT32_MAX))));
}

void QtBackend::ExitProcess(int code) {
    // The process ends without unwinding: what a dialog still open holds in its password
    // fields is wiped first.
    for (QWidget* window : QApplication::topLevelWidgets()) qtui::ClearPasswordFields(*window);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}
