// SPDX-License-Identifier: Apache-2.0
// The Qt 6 backend: the platform's windows, dialogs, message boxes, timers, tree and
// file dialog as Qt widgets. Construct it on the GUI thread once a QApplication exists;
// it names the application, gives it the program icon and puts Qt's own texts in
// Brazilian Portuguese.
//
// Dialogs and message boxes opened without an owner run in a nested event loop and leave
// every other window usable; the main (first top-level) dialog is shown with show() and
// its loop runs until EndDialog. Calls that open a window may come from a worker thread:
// the GUI thread opens it and the worker waits for the answer. PostMessageA may come from
// any thread; every other call belongs to the GUI thread.
#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/ApplicationResources.h"
#include "platform/Backend.h"

class QTimer;
class QTranslator;
class QWidget;

namespace qtui {
class Bitmap;
class DialogWindow;
class DragImage;
class HandleRegistry;
class ImageList;
class TreeControl;
class WindowHandle;
}  // namespace qtui

class QtBackend final : public Backend {
public:
    // Shows the application whose templates, pictures, name and icon `resources` holds.
    explicit QtBackend(const ApplicationResources& resources);
    ~QtBackend() override;
    QtBackend(const QtBackend&) = delete;
    QtBackend& operator=(const QtBackend&) = delete;

    // When set, the first time the main dialog has been shown and painted it is saved to
    // this PNG file and the process ends (code 0, or 1 when the file cannot be written).
    // delayMs lets the window live that long first (e.g. past the first probe tick).
    void SetScreenshotPath(const std::string& png, int delayMs = 0);

    // Brings the main window to the front and activates it (restored if minimised), as
    // a second start of the client asks; nothing before the main window is shown.
    void RaiseMainWindow();

    // ---- for tests ------------------------------------------------------------------
    // Builds a top-level dialog, handles WM_INITDIALOG and shows it, without waiting for
    // it to end. The first one becomes the main window.
    HWND OpenDialogForTest(int templateId, DLGPROC proc, LPARAM init = 0);
    HWND MainWindow() const;
    QWidget* WidgetOf(HWND window) const;  // nullptr once the window is gone
    const QTimer* FindTimer(HWND window, UINT_PTR id) const;
    bool DragImageVisible() const;
    int CursorShowCount() const { return m_cursorCount; }

    // ---- Backend --------------------------------------------------------------------
    INT_PTR DialogBoxParamA(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc, LPARAM init) override;
    BOOL EndDialog(HWND dialog, INT_PTR result) override;
    int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) override;
    HWND GetDlgItem(HWND dialog, int id) override;
    int GetDlgCtrlID(HWND control) override;
    BOOL SetWindowTextA(HWND window, const char* text) override;
    int GetWindowTextA(HWND window, char* out, int max) override;
    BOOL EnableWindow(HWND window, BOOL enable) override;
    BOOL IsWindowEnabled(HWND window) override;
    HWND SetFocus(HWND window) override;
    BOOL UpdateWindow(HWND window) override;
    LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds) override;
    BOOL KillTimer(HWND window, UINT_PTR id) override;
    HWND SetCapture(HWND window) override;
    BOOL ReleaseCapture() override;
    int ShowCursor(BOOL show) override;
    HBITMAP LoadBitmapA(HINSTANCE instance, int bitmapId) override;
    BOOL DeleteObject(HBITMAP bitmap) override;
    HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) override;
    int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) override;
    int ImageList_GetImageCount(HIMAGELIST list) override;
    BOOL ImageList_Destroy(HIMAGELIST list) override;
    BOOL ImageList_BeginDrag(HIMAGELIST list, int image, int hotX, int hotY) override;
    BOOL ImageList_DragEnter(HWND lockWindow, int x, int y) override;
    BOOL ImageList_DragMove(int x, int y) override;
    BOOL ImageList_DragShowNolock(BOOL show) override;
    BOOL ImageList_DragLeave(HWND lockWindow) override;
    void ImageList_EndDrag() override;
    HIMAGELIST TreeView_SetImageList(HWND tree, HIMAGELIST list, UINT which) override;
    BOOL TreeView_DeleteAllItems(HWND tree) override;
    HTREEITEM TreeView_InsertItem(HWND tree, const TVINSERTSTRUCTA* insert) override;
    HTREEITEM TreeView_GetNextItem(HWND tree, HTREEITEM item, UINT flag) override;
    BOOL TreeView_GetItem(HWND tree, TVITEMA* item) override;
    BOOL TreeView_SetItem(HWND tree, const TVITEMA* item) override;
    BOOL TreeView_Select(HWND tree, HTREEITEM item, UINT flag) override;
    BOOL TreeView_EnsureVisible(HWND tree, HTREEITEM item) override;
    HWND TreeView_GetEditControl(HWND tree) override;
    HIMAGELIST TreeView_CreateDragImage(HWND tree, HTREEITEM item) override;
    HTREEITEM TreeView_HitTest(HWND tree, TVHITTESTINFO* info) override;
    BOOL GetOpenFileNameA(OPENFILENAMEA* record) override;
    void Sleep(DWORD milliseconds) override;
    BOOL CreateThread(THREADPROC proc, void* parameter) override;
    DWORD GetModuleFileNameA(HINSTANCE instance, char* out, DWORD size) override;
    [[noreturn]] void ExitProcess(int code) override;
    int ShowCertificateViewer(const std::uint8_t* der, std::size_t length) override;

private:
    qtui::DialogWindow* CreateDialog(int templateId, HWND owner, DLGPROC proc, LPARAM init);
    qtui::DialogWindow* DialogOf(HWND window) const;
    qtui::WindowHandle* GuiHandle(HWND window) const;
    qtui::TreeControl* TreeOf(HWND window) const;
    qtui::ImageList* FindImageList(HIMAGELIST list) const;
    qtui::Bitmap* FindBitmap(HBITMAP bitmap) const;
    void RefreshTreesUsing(const qtui::ImageList* list, bool detach);
    LRESULT SendToControl(qtui::WindowHandle& control, UINT message, WPARAM wParam);
    void ArmScreenshot(qtui::DialogWindow* dialog);
    void TakeScreenshot(qtui::DialogWindow* dialog);
    // Paints the windows UpdateWindow was asked for, or arms the timer that does it once
    // the pause between paints has passed (QtBackendControls.cpp).
    void PaintPendingUpdates();

    const ApplicationResources m_resources;  // templates, pictures, name and icon by id
    std::unique_ptr<QObject> m_context;      // carries worker requests and posted messages
    std::unique_ptr<qtui::HandleRegistry> m_handles;
    std::unique_ptr<QTranslator> m_qtTexts;    // Qt's own texts in Portuguese, while it lives
    std::vector<QPointer<QObject>> m_windows;  // every dialog opened, for clean-up
    qtui::WindowHandle* m_main = nullptr;
    std::vector<std::unique_ptr<qtui::ImageList>> m_imageLists;
    std::vector<std::unique_ptr<qtui::Bitmap>> m_bitmaps;
    std::unique_ptr<qtui::DragImage> m_drag;
    HWND m_capture = nullptr;
    int m_cursorCount = 0;
    std::string m_screenshotPath;
    int m_screenshotDelayMs = 0;
    // UpdateWindow's paints: when the last one ended, the windows waiting for the next,
    // and whether its timer is armed.
    std::chrono::steady_clock::time_point m_lastUpdatePaint{};
    std::vector<HWND> m_pendingUpdates;
    bool m_updatePaintArmed = false;
};
