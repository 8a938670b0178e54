// SPDX-License-Identifier: Apache-2.0
// Starts the installed client and waits until its main window shows, then ends it.
//   wait-for-main-window.exe PROGRAM.exe
// Exit 0 when the main window ("Corvane Keldar Cliente") was seen within a minute; else
// 1, after naming the windows the program showed instead (a box, say).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// State shared between main and Look through the LPARAM: process is the started child's id,
// mainWindow stays true once any pass finds the window, and others is emptied before each pass, so
// after the loop it holds only the last pass's captions.
struct Search {
    DWORD process = 0;
    bool mainWindow = false;
    std::vector<std::wstring> others;
};

// EnumWindows callback that always returns TRUE, so every top-level window is visited. It counts
// only visible windows of the child process. A match needs the dialog class "#32770" and that
// exact caption; captions longer than 255 characters are cut off and never match.
BOOL CALLBACK Look(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != search->process || !IsWindowVisible(window)) return TRUE;
    wchar_t caption[256] = {};
    wchar_t name[64] = {};
    GetWindowTextW(window, caption, 256);
    GetClassNameW(window, name, 64);
    if (std::wstring(name) == L"#32770" && std::wstring(caption) == L"Corvane Keldar Cliente") {
        search->mainWindow = true;
    } else {
        search->others.push_back(caption);
    }
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wait-for-main-window PROGRAM.exe\n");
        return 2;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // Quoting the path keeps it one argument when it contains spaces.
    std::string commandLine = std::string("\"") + argv[1] + "\"";
    if (!CreateProcessA(argv[1], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
        std::fprintf(stderr, "wait-for-main-window: cannot start %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    Search search;
    search.process = started.dwProcessId;
    // At most 600 passes of up to 100 ms each, so about one minute. The loop stops early once the
    // window is seen.
    for (int tick = 0; tick < 600 && !search.mainWindow; ++tick) {
        // A child that has exited ends the wait before others is cleared, so the report names what
        // the last pass saw.
        if (WaitForSingleObject(started.hProcess, 100) == WAIT_OBJECT_0) break;
        search.others.clear();
        EnumWindows(Look, reinterpret_cast<LPARAM>(&search));
    }
    if (!search.mainWindow) {
        std::fprintf(stderr, "wait-for-main-window: no main window; other windows shown: %zu\n", search.others.size());
        for (const std::wstring& caption : search.others) std::fprintf(stderr, "  \"%ls\"\n", caption.c_str());
    } else {
        std::printf("wait-for-main-window: the main window shows\n");
    }
    // The child is ended whether or not the window showed. The wait of up to 5 s lets it finish
    // before its handles are closed.
    TerminateProcess(started.hProcess, 0);
    WaitForSingleObject(started.hProcess, 5000);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return search.mainWindow ? 0 : 1;
}
