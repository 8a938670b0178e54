// SPDX-License-Identifier: Apache-2.0
// The native backend: set-up and the windows the user answers (dialogs, message boxes,
// the file-open dialog, the certificate viewer of CertificateViewer.cpp). The other services are in
// Win32Controls.cpp, Win32Tree.cpp and Win32Kernel.cpp.
#define KELDAR_WIN32_QUALIFIED
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>

#include "Win32Backend.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "CertificateViewer.h"
#include "DialogBridge.h"
#include "MemoryTemplate.h"
#include "NativeHandles.h"
#include "WideText.h"
#include "platform/DialogTemplate.h"
#include "x509/CertificateDetails.h"

using namespace win32ui;

namespace {

// Several files chosen in the file-open dialog come as the directory, then the names:
// after one space each in the classic dialog, after a NUL each in the Explorer one. The
// classic dialog names them in their short form; the long one is handed on.
void CollectChosenPaths(const OPENFILENAMEA& chosen, win32::PathList& paths) {
    paths.count = 0;
    const char* text = chosen.lpstrFile;
    const WORD offset = chosen.nFileOffset;
    const bool several = offset > 0 && (text[offset - 1] == ' ' || text[offset - 1] == '\0');
    std::string directory;
    std::vector<std::string> names;
    if (!several) {
        names.emplace_back(text);
    } else {
        directory.assign(text, offset - 1);
        const char* name = text + offset;
        if (text[offset - 1] == ' ') {
            // One line: names after single spaces, up to the terminator.
            for (const char* end = name;; ++end) {
                if (*end != ' ' && *end != '\0') continue;
                if (end > name) names.emplace_back(name, end);
                if (*end == '\0') break;
                name = end + 1;
            }
        } else {
            // Names each ending with a NUL; an empty one ends the list.
            for (; *name != '\0'; name += std::strlen(name) + 1) names.emplace_back(name);
        }
        if (!directory.empty() && directory.back() != '\\') directory += '\\';
    }
    for (const std::string& name : names) {
        if (paths.count >= win32::PathList::kMaxPaths) break;
        const std::string path = directory + name;
        char* out = paths.paths[paths.count];
        const DWORD length = GetLongPathNameA(path.c_str(), out, win32::PathList::kMaxPath);
        if (length == 0 || length >= static_cast<DWORD>(win32::PathList::kMaxPath)) {
            const std::size_t copied = std::min<std::size_t>(path.size(), win32::PathList::kMaxPath - 1);
            std::memcpy(out, path.data(), copied);
            out[copied] = '\0';
        }
        ++paths.count;
    }
}

// What was typed into a password field goes with its dialog.
BOOL CALLBACK ClearIfPassword(HWND control, LPARAM) {
    if ((GetWindowLongW(control, GWL_STYLE) & ES_PASSWORD) != 0) SetWindowTextW(control, L"");
    return 1;
}

}  // namespace

#include "platform/Win32MacrosSave.h"

Win32Backend::Win32Backend(const ApplicationResources& resources, win32::HINSTANCE instance)
    : m_resources(resources), m_instance(instance) {
    // The tree view's class is needed before the main dialog is made, the tabs' before the
    // certificate viewer.
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_TREEVIEW_CLASSES | ICC_TAB_CLASSES | ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);
}

Win32Backend::~Win32Backend() {
    for (OpenDialog& dialog : m_testDialogs) {
        if (IsWindow(Native(dialog.window))) DestroyWindow(Native(dialog.window));
    }
}

// ---- dialogs -----------------------------------------------------------------------

win32::INT_PTR Win32Backend::DialogBoxParamA(win32::HINSTANCE instance, int templateId, win32::HWND owner,
                                             win32::DLGPROC proc, win32::LPARAM init) {
    const DialogTemplate* dialogTemplate = m_resources.FindDialog(templateId);
    if (dialogTemplate == nullptr || proc == nullptr) return -1;
    const std::vector<unsigned short> words = BuildMemoryTemplate(*dialogTemplate);
    DialogBinding binding{proc, init, templateId};
    return DialogBoxIndirectParamA(NativeModule(instance != nullptr ? instance : m_instance),
                                   reinterpret_cast<LPCDLGTEMPLATEA>(words.data()), Native(owner), BridgeDialogProc,
                                   reinterpret_cast<LPARAM>(&binding));
}

win32::BOOL Win32Backend::EndDialog(win32::HWND dialog, win32::INT_PTR result) {
    HWND window = Native(dialog);
    if (TemplateIdOf(window) == 0) return win32::FALSE;
    EnumChildWindows(window, ClearIfPassword, 0);
    for (OpenDialog& open : m_testDialogs) {
        // A dialog without a loop of its own is hidden; the test closes it.
        if (open.window == dialog) {
            ShowWindow(window, SW_HIDE);
            return win32::TRUE;
        }
    }
    return ::EndDialog(window, result) != 0 ? win32::TRUE : win32::FALSE;
}

win32::HWND Win32Backend::OpenDialogForTest(int templateId, win32::DLGPROC proc, win32::LPARAM init) {
    const DialogTemplate* dialogTemplate = m_resources.FindDialog(templateId);
    if (dialogTemplate == nullptr || proc == nullptr) return nullptr;
    const std::vector<unsigned short> words = BuildMemoryTemplate(*dialogTemplate);
    OpenDialog open;
    open.binding = std::make_unique<DialogBinding>(DialogBinding{proc, init, templateId});
    // Listed before it exists, so an EndDialog from its WM_INITDIALOG finds it.
    m_testDialogs.push_back(std::move(open));
    OpenDialog& listed = m_testDialogs.back();
    HWND window = CreateDialogIndirectParamA(NativeModule(m_instance), reinterpret_cast<LPCDLGTEMPLATEA>(words.data()),
                                             nullptr, BridgeDialogProc, reinterpret_cast<LPARAM>(listed.binding.get()));
    if (window == nullptr) {
        m_testDialogs.pop_back();
        return nullptr;
    }
    listed.window = Platform(window);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    ::UpdateWindow(window);
    return listed.window;
}

void Win32Backend::CloseDialogForTest(win32::HWND dialog) {
    auto it = std::find_if(m_testDialogs.begin(), m_testDialogs.end(),
                           [dialog](const OpenDialog& open) { return open.window == dialog; });
    if (it == m_testDialogs.end()) return;
    if (IsWindow(Native(dialog))) DestroyWindow(Native(dialog));
    m_testDialogs.erase(it);
}

void Win32Backend::PumpMessagesUntil(const std::function<bool()>& done) {
    while (!done()) {
        MsgWaitForMultipleObjects(0, nullptr, 0, 10, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            bool handled = false;
            for (const OpenDialog& open : m_testDialogs) {
                HWND window = Native(open.window);
                if (window != nullptr && IsWindowVisible(window) && IsDialogMessageW(window, &message)) {
                    handled = true;
                    break;
                }
            }
            if (!handled) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            if (done()) return;
        }
    }
}

// ---- windows the user answers --------------------------------------------------------

int Win32Backend::MessageBoxA(win32::HWND owner, const char* text, const char* caption, win32::UINT type) {
    const WideText wideText = ToWide(text);
    const WideText wideCaption = ToWide(caption);
    return MessageBoxW(Native(owner), wideText.data(), wideCaption.data(), type);
}

win32::BOOL Win32Backend::GetOpenFileNameA(win32::OPENFILENAMEA* record) {
    if (record == nullptr || record->lpstrFile == nullptr || record->nMaxFile == 0) return win32::FALSE;
    OPENFILENAMEA native{};
    native.lStructSize = sizeof native;
    native.hwndOwner = Native(record->hwndOwner);
    native.hInstance = nullptr;
    native.lpstrFilter = record->lpstrFilter;
    native.lpstrCustomFilter = record->lpstrCustomFilter;
    native.nMaxCustFilter = record->nMaxCustFilter;
    native.nFilterIndex = record->nFilterIndex;
    native.lpstrFile = record->lpstrFile;
    native.nMaxFile = record->nMaxFile;
    native.lpstrFileTitle = record->lpstrFileTitle;
    native.nMaxFileTitle = record->nMaxFileTitle;
    native.lpstrInitialDir = record->lpstrInitialDir;
    native.lpstrTitle = record->lpstrTitle;
    native.Flags = record->Flags;
    const BOOL chosen = ::GetOpenFileNameA(&native);
    record->nFilterIndex = native.nFilterIndex;
    if (chosen == 0) return win32::FALSE;
    if (record->lpSelectedPaths != nullptr) CollectChosenPaths(native, *record->lpSelectedPaths);
    return win32::TRUE;
}

int Win32Backend::ShowCertificateViewer(const std::uint8_t* der, std::size_t length) {
    if (der == nullptr || length == 0) return 1;
    const CertificateDetails details = DecodeCertificateDetails(der, length, std::time(nullptr));
    if (!details.ok) return 1;
    // Owned by no window: on a worker thread it runs there, and the worker waits until it
    // is closed.
    return RunCertificateViewer(NativeModule(m_instance), m_resources.viewerPicture,
                                std::vector<std::uint8_t>(der, der + length), details);
}

#include "platform/Win32MacrosRestore.h"
