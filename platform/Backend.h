// SPDX-License-Identifier: Apache-2.0
// The backend interface behind Platform.h: one implementation per way of showing the
// client (headless for tests and benchmarks, Qt for real windows). Platform.cpp forwards
// every service to the backend installed with SetBackend. Written with qualified names
// (win32::HWND) so it reads the same with or without KELDAR_WIN32_QUALIFIED; the member
// names that the Windows headers define as macros (TreeView_InsertItem) are hidden while it
// is read, like Platform.h's.
#pragma once

#include "Platform.h"

#include "Win32MacrosSave.h"

// Each virtual member stands for the platform call of the same name and takes its arguments in the
// same order. Platform.cpp's win32 wrappers forward to it one for one, so a new service needs a
// member here, an override in every backend and a wrapper there.
class Backend {
public:
    // Virtual so that whoever created a concrete backend can destroy it through a Backend pointer;
    // SetBackend never takes ownership.
    virtual ~Backend() = default;

    // The template is an int id rather than a resource name. KeldarMain runs the whole main window
    // through this call with MainDlgProc as the procedure.
    virtual win32::INT_PTR DialogBoxParamA(win32::HINSTANCE instance, int templateId, win32::HWND owner,
                                           win32::DLGPROC proc, win32::LPARAM init) = 0;
    // MainDialog calls this from WM_CLOSE just before ExitProcess, so an override may not rely on
    // the dialog loop running again.
    virtual win32::BOOL EndDialog(win32::HWND dialog, win32::INT_PTR result) = 0;
    virtual int MessageBoxA(win32::HWND owner, const char* text, const char* caption, win32::UINT type) = 0;

    virtual win32::HWND GetDlgItem(win32::HWND dialog, int id) = 0;
    virtual int GetDlgCtrlID(win32::HWND control) = 0;
    virtual win32::BOOL SetWindowTextA(win32::HWND window, const char* text) = 0;
    virtual int GetWindowTextA(win32::HWND window, char* out, int max) = 0;
    virtual win32::BOOL EnableWindow(win32::HWND window, win32::BOOL enable) = 0;
    virtual win32::BOOL IsWindowEnabled(win32::HWND window) = 0;
    virtual win32::HWND SetFocus(win32::HWND window) = 0;
    virtual win32::BOOL UpdateWindow(win32::HWND window) = 0;
    // Synchronous path into a window procedure. MainDialog's BeginWindowMove sends
    // WM_NCLBUTTONDOWN with HTCAPTION through it to start moving the window.
    virtual win32::LRESULT SendMessageA(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                                        win32::LPARAM lParam) = 0;
    virtual win32::BOOL PostMessageA(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                                     win32::LPARAM lParam) = 0;

    // There is no timer-callback parameter: the wrapper in Platform.cpp drops it, so a backend has
    // nothing to call but the window's procedure with WM_TIMER, and MainDialog kills the timer at
    // each tick.
    virtual win32::UINT_PTR SetTimer(win32::HWND window, win32::UINT_PTR id, win32::UINT milliseconds) = 0;
    virtual win32::BOOL KillTimer(win32::HWND window, win32::UINT_PTR id) = 0;

    // Capture and the cursor are grouped with the drag-image calls below, which follow the Win32
    // order BeginDrag, DragEnter, DragMove, DragShowNolock, DragLeave, EndDrag.
    virtual win32::HWND SetCapture(win32::HWND window) = 0;
    virtual win32::BOOL ReleaseCapture() = 0;
    virtual int ShowCursor(win32::BOOL show) = 0;

    // MainDialog deletes the bitmap right after adding it to the image list, so ImageList_Add must
    // keep what it needs from the bitmap rather than the handle.
    virtual win32::HBITMAP LoadBitmapA(win32::HINSTANCE instance, int bitmapId) = 0;
    virtual win32::BOOL DeleteObject(win32::HBITMAP bitmap) = 0;

    virtual win32::HIMAGELIST ImageList_Create(int cx, int cy, win32::UINT flags, int initial, int grow) = 0;
    virtual int ImageList_Add(win32::HIMAGELIST list, win32::HBITMAP image, win32::HBITMAP mask) = 0;
    virtual int ImageList_GetImageCount(win32::HIMAGELIST list) = 0;
    virtual win32::BOOL ImageList_Destroy(win32::HIMAGELIST list) = 0;
    virtual win32::BOOL ImageList_BeginDrag(win32::HIMAGELIST list, int image, int hotX, int hotY) = 0;
    virtual win32::BOOL ImageList_DragEnter(win32::HWND lockWindow, int x, int y) = 0;
    virtual win32::BOOL ImageList_DragMove(int x, int y) = 0;
    virtual win32::BOOL ImageList_DragShowNolock(win32::BOOL show) = 0;
    virtual win32::BOOL ImageList_DragLeave(win32::HWND lockWindow) = 0;
    virtual void ImageList_EndDrag() = 0;

    // Win32MacrosSave.h hides the Windows macros of these names while the class is read, so they
    // are plain virtual members here.
    virtual win32::HIMAGELIST TreeView_SetImageList(win32::HWND tree, win32::HIMAGELIST list, win32::UINT which) = 0;
    virtual win32::BOOL TreeView_DeleteAllItems(win32::HWND tree) = 0;
    // MainDialog keeps the handle this returns (as cursorItem) for its first, placeholder entry.
    virtual win32::HTREEITEM TreeView_InsertItem(win32::HWND tree, const win32::TVINSERTSTRUCTA* insert) = 0;
    virtual win32::HTREEITEM TreeView_GetNextItem(win32::HWND tree, win32::HTREEITEM item, win32::UINT flag) = 0;
    virtual win32::BOOL TreeView_GetItem(win32::HWND tree, win32::TVITEMA* item) = 0;
    virtual win32::BOOL TreeView_SetItem(win32::HWND tree, const win32::TVITEMA* item) = 0;
    virtual win32::BOOL TreeView_Select(win32::HWND tree, win32::HTREEITEM item, win32::UINT flag) = 0;
    virtual win32::BOOL TreeView_EnsureVisible(win32::HWND tree, win32::HTREEITEM item) = 0;
    virtual win32::HWND TreeView_GetEditControl(win32::HWND tree) = 0;
    virtual win32::HIMAGELIST TreeView_CreateDragImage(win32::HWND tree, win32::HTREEITEM item) = 0;
    virtual win32::HTREEITEM TreeView_HitTest(win32::HWND tree, win32::TVHITTESTINFO* info) = 0;

    virtual win32::BOOL GetOpenFileNameA(win32::OPENFILENAMEA* record) = 0;

    virtual void Sleep(win32::DWORD milliseconds) = 0;
    // Only a procedure and its parameter; the result says whether the thread started, and no
    // handle is returned.
    virtual win32::BOOL CreateThread(win32::THREADPROC proc, void* parameter) = 0;
    virtual win32::DWORD GetModuleFileNameA(win32::HINSTANCE instance, char* out, win32::DWORD size) = 0;
    // Must not return; Platform.cpp still ends the process with std::_Exit if an override does.
    [[noreturn]] virtual void ExitProcess(int code) = 0;

    // Not a Win32 call: shows a certificate from its DER bytes, laid out from certview's texts.
    virtual int ShowCertificateViewer(const std::uint8_t* der, std::size_t length) = 0;
};

// Installs the backend that every platform call uses from now on (not owned).
void SetBackend(Backend* backend);
// Aborts the process when no backend has been installed.
Backend& CurrentBackend();

#include "Win32MacrosRestore.h"
