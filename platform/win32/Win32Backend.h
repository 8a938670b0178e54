// SPDX-License-Identifier: Apache-2.0
// The native Windows backend: every platform call goes to the system's own services:
// dialogs from the templates through the dialog manager (built in memory, in
// "MS Sans Serif" as the templates ask), the common controls' tree view and image lists,
// message boxes, the file-open dialog, window timers, posted messages, Sleep and the
// kernel's threads. Construct it on the thread that will run the windows.
//
// The system gives what the other backends imitate: a modal dialog or box runs its own
// message loop, one opened without an owner leaves the main window usable, Enter, Esc
// and Alt+letter are the dialog manager's, and a worker thread may open a message box
// itself (it shows on that thread, which waits for its answer). Texts cross as the
// client's Windows-1252, converted to and from the windows' UTF-16 here.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ApplicationResources.h"
#include "platform/Backend.h"

#include "platform/Win32MacrosSave.h"

namespace win32ui {
struct DialogBinding;
}

class Win32Backend final : public Backend {
public:
    // resources: the application's templates by id; instance: the module whose resources
    // hold its pictures under the same ids (nullptr: the program).
    explicit Win32Backend(const ApplicationResources& resources, win32::HINSTANCE instance = nullptr);
    ~Win32Backend() override;
    Win32Backend(const Win32Backend&) = delete;
    Win32Backend& operator=(const Win32Backend&) = delete;

    // ---- for tests ------------------------------------------------------------------
    // Builds a dialog without a loop of its own, runs its WM_INITDIALOG and shows it;
    // PumpMessagesUntil then runs it. nullptr when it cannot be made.
    win32::HWND OpenDialogForTest(int templateId, win32::DLGPROC proc, win32::LPARAM init = 0);
    // Runs this thread's message loop, with the dialog manager's keys for the dialogs of
    // OpenDialogForTest, until done() holds; done is asked after each message and at
    // least every 10 ms.
    void PumpMessagesUntil(const std::function<bool()>& done);
    // Destroys a dialog of OpenDialogForTest.
    void CloseDialogForTest(win32::HWND dialog);

    // ---- Backend --------------------------------------------------------------------
    win32::INT_PTR DialogBoxParamA(win32::HINSTANCE instance, int templateId, win32::HWND owner, win32::DLGPROC proc,
                                   win32::LPARAM init) override;
    win32::BOOL EndDialog(win32::HWND dialog, win32::INT_PTR result) override;
    int MessageBoxA(win32::HWND owner, const char* text, const char* caption, win32::UINT type) override;
    win32::HWND GetDlgItem(win32::HWND dialog, int id) override;
    int GetDlgCtrlID(win32::HWND control) override;
    win32::BOOL SetWindowTextA(win32::HWND window, const char* text) override;
    int GetWindowTextA(win32::HWND window, char* out, int max) override;
    win32::BOOL EnableWindow(win32::HWND window, win32::BOOL enable) override;
    win32::BOOL IsWindowEnabled(win32::HWND window) override;
    win32::HWND SetFocus(win32::HWND window) override;
    win32::BOOL UpdateWindow(win32::HWND window) override;
    win32::LRESULT SendMessageA(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                                win32::LPARAM lParam) override;
    win32::BOOL PostMessageA(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                             win32::LPARAM lParam) override;
    win32::UINT_PTR SetTimer(win32::HWND window, win32::UINT_PTR id, win32::UINT milliseconds) override;
    win32::BOOL KillTimer(win32::HWND window, win32::UINT_PTR id) override;
    win32::HWND SetCapture(win32::HWND window) override;
    win32::BOOL ReleaseCapture() override;
    int ShowCursor(win32::BOOL show) override;
    win32::HBITMAP LoadBitmapA(win32::HINSTANCE instance, int bitmapId) override;
    win32::BOOL DeleteObject(win32::HBITMAP bitmap) override;
    win32::HIMAGELIST ImageList_Create(int cx, int cy, win32::UINT flags, int initial, int grow) override;
    int ImageList_Add(win32::HIMAGELIST list, win32::HBITMAP image, win32::HBITMAP mask) override;
    int ImageList_GetImageCount(win32::HIMAGELIST list) override;
    win32::BOOL ImageList_Destroy(win32::HIMAGELIST list) override;
    win32::BOOL ImageList_BeginDrag(win32::HIMAGELIST list, int image, int hotX, int hotY) override;
    win32::BOOL ImageList_DragEnter(win32::HWND lockWindow, int x, int y) override;
    win32::BOOL ImageList_DragMove(int x, int y) override;
    win32::BOOL ImageList_DragShowNolock(win32::BOOL show) override;
    win32::BOOL ImageList_DragLeave(win32::HWND lockWindow) override;
    void ImageList_EndDrag() override;
    win32::HIMAGELIST TreeView_SetImageList(win32::HWND tree, win32::HIMAGELIST list, win32::UINT which) override;
    win32::BOOL TreeView_DeleteAllItems(win32::HWND tree) override;
    win32::HTREEITEM TreeView_InsertItem(win32::HWND tree, const win32::TVINSERTSTRUCTA* insert) override;
    win32::HTREEITEM TreeView_GetNextItem(win32::HWND tree, win32::HTREEITEM item, win32::UINT flag) override;
    win32::BOOL TreeView_GetItem(win32::HWND tree, win32::TVITEMA* item) override;
    win32::BOOL TreeView_SetItem(win32::HWND tree, const win32::TVITEMA* item) override;
    win32::BOOL TreeView_Select(win32::HWND tree, win32::HTREEITEM item, win32::UINT flag) override;
    win32::BOOL TreeView_EnsureVisible(win32::HWND tree, win32::HTREEITEM item) override;
    win32::HWND TreeView_GetEditControl(win32::HWND tree) override;
    win32::HIMAGELIST TreeView_CreateDragImage(win32::HWND tree, win32::HTREEITEM item) override;
    win32::HTREEITEM TreeView_HitTest(win32::HWND tree, win32::TVHITTESTINFO* info) override;
    win32::BOOL GetOpenFileNameA(win32::OPENFILENAMEA* record) override;
    void Sleep(win32::DWORD milliseconds) override;
    win32::BOOL CreateThread(win32::THREADPROC proc, void* parameter) override;
    win32::DWORD GetModuleFileNameA(win32::HINSTANCE instance, char* out, win32::DWORD size) override;
    [[noreturn]] void ExitProcess(int code) override;
    int ShowCertificateViewer(const std::uint8_t* der, std::size_t length) override;

private:
    struct OpenDialog {
        std::unique_ptr<win32ui::DialogBinding> binding;
        win32::HWND window = nullptr;
    };

    const ApplicationResources m_resources;  // the templates by id
    win32::HINSTANCE m_instance;
    std::vector<OpenDialog> m_testDialogs;
    // A tree item read without a buffer points its reader here, as the Qt tree does.
    std::string m_itemText;
};

#include "platform/Win32MacrosRestore.h"
