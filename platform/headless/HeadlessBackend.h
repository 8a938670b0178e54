// SPDX-License-Identifier: Apache-2.0
// The headless backend: a complete, deterministic implementation of the platform for
// behaviour tests and benchmarks. Windows are models built from the templates; a virtual
// clock drives the timers; a scripted user answers dialogs, message boxes and file
// dialogs and may act on the main window while one is open; a recorder keeps everything
// a person could observe.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ApplicationResources.h"
#include "platform/Backend.h"
#include "x509/CertificateDetails.h"

namespace headless {

struct MessageBoxRecord {
    std::string text;
    std::string caption;
    UINT type = 0;  // MB_* buttons | MB_ICON*
    bool ownerless = true;
    bool fromWorker = false;  // opened by a worker thread (run on the GUI thread)
    int answer = 0;
};

// The answer Enter gives in that box: its default button (No where the box names its
// second button so, else Yes or OK).
int EnterAnswer(const MessageBoxRecord& box);

struct TreeEntry {
    int depth = 0;  // 0 top level, 1 child, ...
    std::string text;
    int image = 0;
    int selectedImage = 0;
    bool operator==(const TreeEntry&) const = default;
};

// Thrown by ExitProcess so a test can see the exit code without the test process ending.
struct ProcessExit {
    int code;
};

class HeadlessBackend final : public Backend {
public:
    // Shows the application whose templates and pictures `resources` holds.
    explicit HeadlessBackend(const ApplicationResources& resources);
    ~HeadlessBackend() override;
    HeadlessBackend(const HeadlessBackend&) = delete;
    HeadlessBackend& operator=(const HeadlessBackend&) = delete;

    // ---- scripted user ------------------------------------------------------------
    // Scripts run in the order queued. A dialog script runs once the dialog has handled
    // WM_INITDIALOG, inside the dialog's modal loop; when it returns and the dialog has
    // not ended, the next queued script for that template runs; with none left the test
    // fails (a dialog left open by the script), and the dialog is ended with IDCANCEL.
    using DialogScript = std::function<void(HWND dialog)>;
    // A message box script returns the answer (IDOK, IDYES, IDNO); it may act on the
    // main window meanwhile. With no script queued, a box with MB_OK is answered IDOK
    // and a question fails the test (answered IDNO).
    using BoxScript = std::function<int(const MessageBoxRecord& box)>;
    // A file dialog script fills the record (lpstrFile, and lpSelectedPaths when set)
    // and returns true, or returns false for a cancel. With none queued: cancel.
    using FileDialogScript = std::function<bool(OPENFILENAMEA& record)>;

    void OnDialog(int templateId, DialogScript script);
    void OnMessageBox(BoxScript script);
    void OnFileDialog(FileDialogScript script);

    // ---- what a person does ---------------------------------------------------------
    // Each action is ignored when its control or window is disabled, as a real click is.
    void Click(HWND dialog, int id);                          // push button, check box, radio button
    void Type(HWND dialog, int id, const std::string& text);  // replaces the text; honours the limit
    void PressEnter(HWND dialog);                             // the default (or focused) push button
    void PressEscape(HWND dialog);                            // WM_COMMAND IDCANCEL
    void PressAlt(HWND dialog, char letter);                  // the enabled button with that underlined letter
    void Close(HWND dialog);                                  // the close box: WM_CLOSE; IDCANCEL when not handled
    void LButtonDown(HWND dialog, int x, int y);              // on an empty spot of the window
    void ClickTreeItem(HWND tree, HTREEITEM item);            // selects it: TVN_SELCHANGEDA, TVN_SINGLEEXPAND
    // A key pressed in the tree: the selection moves among the visible entries (Down from
    // no selection lands on the first) and TVN_SELCHANGEDA tells it, TVC_BYKEYBOARD.
    enum class TreeKey { Up, Down, Home, End };
    void PressTreeKey(HWND tree, TreeKey key);
    void DoubleClickTree(HWND tree);                                      // NM_DBLCLK
    void BeginRename(HWND tree, HTREEITEM item);                          // TVN_BEGINLABELEDITA with an edit box
    void EndRename(HWND tree, const std::string& typed, bool cancelled);  // TVN_ENDLABELEDITA
    void BeginDrag(HWND tree, HTREEITEM item, POINT at);                  // TVN_BEGINDRAGA
    void MouseMove(HWND window, int x, int y);                            // WM_MOUSEMOVE in client coordinates
    void LButtonUp(HWND window, int x, int y);                            // WM_LBUTTONUP
    // Tree hit-testing in the model: row r (0-based among visible entries) spans
    // y = r*rowHeight .. (r+1)*rowHeight-1 over the whole width. Default 36.
    void SetTreeRowHeight(int pixels);
    // Expands or collapses an entry (the children of a collapsed entry are not visible;
    // nothing expands an entry but this).
    void ExpandTreeItem(HTREEITEM item, bool expanded);

    // ---- time and messages ------------------------------------------------------------
    // Moves the virtual clock, firing every timer due on the way (in due order, each tick
    // as WM_TIMER to its window's procedure) and dispatching posted messages. A tick that
    // fell due while the window's thread slept fires at the next call (AdvanceTime(0)
    // included).
    void AdvanceTime(DWORD milliseconds);
    DWORD Now() const;
    // Dispatches posted messages and requests from workers until none is left.
    void RunPending();
    // Waits for every worker started by CreateThread to end, dispatching their
    // requests (message boxes, viewers) and posted messages meanwhile.
    void WaitForWorkers();

    // ---- what a person sees -------------------------------------------------------------
    HWND MainWindow() const;                      // the first dialog opened, nullptr before
    HWND FindDialog(int templateId) const;        // the open dialog with that template, or nullptr
    std::string Text(HWND dialog, int id) const;  // a control's current text
    bool Enabled(HWND dialog, int id) const;
    bool Checked(HWND dialog, int id) const;
    int TextLimit(HWND dialog, int id) const;  // 0 = none
    HWND Focus() const;
    // Every text the program wrote into the control (SetWindowTextA), in order; what a
    // password field shows is its mask.
    std::vector<std::string> TextHistory(HWND dialog, int id) const;
    std::vector<TreeEntry> Tree(HWND tree) const;
    HTREEITEM TreeItemAt(HWND tree, int visibleRow) const;  // nullptr past the end
    HTREEITEM Selection(HWND tree) const;
    HTREEITEM DropHighlight(HWND tree) const;
    std::vector<MessageBoxRecord> MessageBoxes() const;
    std::optional<UINT> TimerPeriod(HWND window, UINT_PTR id) const;  // nullopt when stopped
    int ImageCount(HWND tree) const;
    bool MouseCaptured() const;
    int CursorShowCount() const;  // 0 visible, negative hidden
    bool DragImageActive() const;
    int WindowMoves() const;  // window moves started (WM_NCLBUTTONDOWN, HTCAPTION)
    std::vector<std::vector<std::uint8_t>> CertificatesShown() const;  // viewer calls, in order
    // What the viewer showed, one per viewer call, in the same order: the decoded
    // certificate (ok false for bytes that are not one).
    std::vector<CertificateDetails> ViewerDetailsShown() const;
    std::optional<int> ExitCode() const;
    int UpdateWindowCount() const;  // repaints asked for with UpdateWindow

    // An ordered log of observable events, one line each, e.g.
    //   "status: Keldar conectado no slot: 0"   (a named control of the main window: the
    //                                           application's mainWindowNames)
    //   "text 1073: Keldar"                     (other control texts, by id)
    //   "enable 1068" / "disable 1068"
    //   "box Erro: <text>" / "dialog 140 open" / "dialog 140 end 0"
    //   "timer 1 set 2000" / "timer 1 kill" / "timer 1 tick"
    //   "tree clear" / "tree insert <text>" / "tree select-firstvisible <text>"
    //   "sleep 100" / "post <message>"
    // (message numbers in decimal; a password field's text appears as its mask). A
    // worker's posts are recorded when posted; a worker's Sleep is not recorded and does
    // not move the clock.
    std::vector<std::string> Events() const;
    void ClearEvents();

    // ---- faults ---------------------------------------------------------------------------
    void FailNextCreateThread();
    void SetModulePath(const std::string& executablePath);  // for GetModuleFileNameA
    // Forces the viewer's answer whatever the bytes. Without it the viewer answers 0 for
    // a certificate and non-zero for bytes that are not one (which it does not show).
    void SetViewerResult(int result);
    // Runs while the viewer is "open" (for tests of what happens meanwhile).
    void OnViewerOpen(std::function<void()> whileOpen);

    // ---- Backend ------------------------------------------------------------------------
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

    // Opens a top-level dialog without running a loop (the main window of a test): the
    // window is built, WM_INITDIALOG handled, and the call returns the window. A
    // DialogBoxParamA for a top-level dialog with no script queued does the same and
    // returns at once with 0, so `KeldarMain` can be called from a test.
    HWND OpenDialogForTest(int templateId, DLGPROC proc, LPARAM init = 0);

    // The backend's state, shared by its source files (opaque to tests).
    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace headless
