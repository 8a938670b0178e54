// SPDX-License-Identifier: Apache-2.0
// The backend interface behind Platform.h: one implementation per way of showing the
// client (headless for tests and benchmarks, Qt for real windows). Platform.cpp forwards
// every service to the backend installed with SetBackend.
#pragma once

#include "Platform.h"

class Backend {
public:
    virtual ~Backend() = default;

    virtual INT_PTR DialogBoxParamA(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc,
                                    LPARAM init) = 0;
    virtual BOOL EndDialog(HWND dialog, INT_PTR result) = 0;
    virtual int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) = 0;

    virtual HWND GetDlgItem(HWND dialog, int id) = 0;
    virtual int GetDlgCtrlID(HWND control) = 0;
    virtual BOOL SetWindowTextA(HWND window, const char* text) = 0;
    virtual int GetWindowTextA(HWND window, char* out, int max) = 0;
    virtual BOOL EnableWindow(HWND window, BOOL enable) = 0;
    virtual BOOL IsWindowEnabled(HWND window) = 0;
    virtual HWND SetFocus(HWND window) = 0;
    virtual BOOL UpdateWindow(HWND window) = 0;
    virtual LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;

    virtual UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds) = 0;
    virtual BOOL KillTimer(HWND window, UINT_PTR id) = 0;

    virtual HWND SetCapture(HWND window) = 0;
    virtual BOOL ReleaseCapture() = 0;
    virtual int ShowCursor(BOOL show) = 0;

    virtual HBITMAP LoadBitmapA(HINSTANCE instance, int bitmapId) = 0;
    virtual BOOL DeleteObject(HBITMAP bitmap) = 0;

    virtual HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) = 0;
    virtual int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) = 0;
    virtual int ImageList_GetImageCount(HIMAGELIST list) = 0;
    virtual BOOL ImageList_Destroy(HIMAGELIST list) = 0;
    virtual BOOL ImageList_BeginDrag(HIMAGELIST list, int image, int hotX, int hotY) = 0;
    virtual BOOL ImageList_DragEnter(HWND lockWindow, int x, int y) = 0;
    virtual BOOL ImageList_DragMove(int x, int y) = 0;
    virtual BOOL ImageList_DragShowNolock(BOOL show) = 0;
    virtual BOOL ImageList_DragLeave(HWND lockWindow) = 0;
    virtual void ImageList_EndDrag() = 0;

    virtual HIMAGELIST TreeView_SetImageList(HWND tree, HIMAGELIST list, UINT which) = 0;
    virtual BOOL TreeView_DeleteAllItems(HWND tree) = 0;
    virtual HTREEITEM TreeView_InsertItem(HWND tree, const TVINSERTSTRUCTA* insert) = 0;
    virtual HTREEITEM TreeView_GetNextItem(HWND tree, HTREEITEM item, UINT flag) = 0;
    virtual BOOL TreeView_GetItem(HWND tree, TVITEMA* item) = 0;
    virtual BOOL TreeView_SetItem(HWND tree, const TVITEMA* item) = 0;
    virtual BOOL TreeView_Select(HWND tree, HTREEITEM item, UINT flag) = 0;
    virtual BOOL TreeView_EnsureVisible(HWND tree, HTREEITEM item) = 0;
    virtual HWND TreeView_GetEditControl(HWND tree) = 0;
    virtual HIMAGELIST TreeView_CreateDragImage(HWND tree, HTREEITEM item) = 0;
    virtual HTREEITEM TreeView_HitTest(HWND tree, TVHITTESTINFO* info) = 0;

    virtual BOOL GetOpenFileNameA(OPENFILENAMEA* record) = 0;

    virtual void Sleep(DWORD milliseconds) = 0;
    virtual BOOL CreateThread(THREADPROC proc, void* parameter) = 0;
    virtual DWORD GetModuleFileNameA(HINSTANCE instance, char* out, DWORD size) = 0;
    [[noreturn]] virtual void ExitProcess(int code) = 0;

    virtual int ShowCertificateViewer(const std::uint8_t* der, std::size_t length) = 0;
};

// Installs the backend that every platform call uses from now on (not owned).
void SetBackend(Backend* backend);
Backend& CurrentBackend();
