// SPDX-License-Identifier: Apache-2.0
// Forwards every platform service to the backend in force.
#include "Platform.h"

#include <cstdio>
#include <cstdlib>

#include "Backend.h"

namespace {
// Process-wide and not owned; null until SetBackend installs one.
Backend* g_backend = nullptr;
}

// Replaces any backend without destroying it. The caller keeps the new one alive for as long as
// platform calls can run, and passing nullptr makes the next call abort.
void SetBackend(Backend* backend) { g_backend = backend; }

// Fails loudly on stderr with abort instead of dereferencing a null pointer. Every wrapper below
// goes through it, so any call made before SetBackend ends the process.
Backend& CurrentBackend() {
    if (g_backend == nullptr) {
        std::fputs("keldar: no platform backend installed\n", stderr);
        std::abort();
    }
    return *g_backend;
}

namespace win32 {

// Each wrapper looks up the backend at call time, so installing another one takes effect from the
// next call.
INT_PTR DialogBoxParamA(HINSTANCE i, int t, HWND o, DLGPROC p, LPARAM l) {
    return CurrentBackend().DialogBoxParamA(i, t, o, p, l);
}
BOOL EndDialog(HWND d, INT_PTR r) { return CurrentBackend().EndDialog(d, r); }
int MessageBoxA(HWND o, const char* t, const char* c, UINT type) { return CurrentBackend().MessageBoxA(o, t, c, type); }
HWND GetDlgItem(HWND d, int id) { return CurrentBackend().GetDlgItem(d, id); }
int GetDlgCtrlID(HWND c) { return CurrentBackend().GetDlgCtrlID(c); }
// Built from GetDlgItem and SetWindowTextA, so backends need no member for it; an unknown id
// returns FALSE without touching any window.
BOOL SetDlgItemTextA(HWND d, int id, const char* t) {
    HWND control = CurrentBackend().GetDlgItem(d, id);
    return control != nullptr ? CurrentBackend().SetWindowTextA(control, t) : FALSE;
}
// For an unknown id the buffer is still left as an empty string when max is positive, and 0 is
// returned. With max of 0 or less nothing is written.
UINT GetDlgItemTextA(HWND d, int id, char* out, int max) {
    HWND control = CurrentBackend().GetDlgItem(d, id);
    if (control == nullptr) {
        if (max > 0) out[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(CurrentBackend().GetWindowTextA(control, out, max));
}
BOOL SetWindowTextA(HWND w, const char* t) { return CurrentBackend().SetWindowTextA(w, t); }
int GetWindowTextA(HWND w, char* out, int max) { return CurrentBackend().GetWindowTextA(w, out, max); }
BOOL EnableWindow(HWND w, BOOL e) { return CurrentBackend().EnableWindow(w, e); }
BOOL IsWindowEnabled(HWND w) { return CurrentBackend().IsWindowEnabled(w); }
HWND SetFocus(HWND w) { return CurrentBackend().SetFocus(w); }
BOOL UpdateWindow(HWND w) { return CurrentBackend().UpdateWindow(w); }
LRESULT SendMessageA(HWND w, UINT m, WPARAM wp, LPARAM lp) { return CurrentBackend().SendMessageA(w, m, wp, lp); }
// An unknown id answers 0 without sending anything.
LRESULT SendDlgItemMessageA(HWND d, int id, UINT m, WPARAM wp, LPARAM lp) {
    HWND control = CurrentBackend().GetDlgItem(d, id);
    return control != nullptr ? CurrentBackend().SendMessageA(control, m, wp, lp) : 0;
}
BOOL PostMessageA(HWND w, UINT m, WPARAM wp, LPARAM lp) { return CurrentBackend().PostMessageA(w, m, wp, lp); }
// The trailing timer-procedure pointer is ignored, so ticks reach the window only as WM_TIMER.
UINT_PTR SetTimer(HWND w, UINT_PTR id, UINT ms, void*) { return CurrentBackend().SetTimer(w, id, ms); }
BOOL KillTimer(HWND w, UINT_PTR id) { return CurrentBackend().KillTimer(w, id); }
HWND SetCapture(HWND w) { return CurrentBackend().SetCapture(w); }
BOOL ReleaseCapture() { return CurrentBackend().ReleaseCapture(); }
int ShowCursor(BOOL s) { return CurrentBackend().ShowCursor(s); }
// Does nothing, since a backend sets up its own controls.
void InitCommonControls() {}
HBITMAP LoadBitmapA(HINSTANCE i, int id) { return CurrentBackend().LoadBitmapA(i, id); }
BOOL DeleteObject(HBITMAP b) { return CurrentBackend().DeleteObject(b); }
HIMAGELIST ImageList_Create(int cx, int cy, UINT f, int i, int g) {
    return CurrentBackend().ImageList_Create(cx, cy, f, i, g);
}
int ImageList_Add(HIMAGELIST l, HBITMAP i, HBITMAP m) { return CurrentBackend().ImageList_Add(l, i, m); }
int ImageList_GetImageCount(HIMAGELIST l) { return CurrentBackend().ImageList_GetImageCount(l); }
BOOL ImageList_Destroy(HIMAGELIST l) { return CurrentBackend().ImageList_Destroy(l); }
BOOL ImageList_BeginDrag(HIMAGELIST l, int i, int x, int y) { return CurrentBackend().ImageList_BeginDrag(l, i, x, y); }
BOOL ImageList_DragEnter(HWND w, int x, int y) { return CurrentBackend().ImageList_DragEnter(w, x, y); }
BOOL ImageList_DragMove(int x, int y) { return CurrentBackend().ImageList_DragMove(x, y); }
BOOL ImageList_DragShowNolock(BOOL s) { return CurrentBackend().ImageList_DragShowNolock(s); }
BOOL ImageList_DragLeave(HWND w) { return CurrentBackend().ImageList_DragLeave(w); }
void ImageList_EndDrag() { CurrentBackend().ImageList_EndDrag(); }
HIMAGELIST TreeView_SetImageList(HWND t, HIMAGELIST l, UINT w) {
    return CurrentBackend().TreeView_SetImageList(t, l, w);
}
BOOL TreeView_DeleteAllItems(HWND t) { return CurrentBackend().TreeView_DeleteAllItems(t); }
HTREEITEM TreeView_InsertItem(HWND t, const TVINSERTSTRUCTA* i) { return CurrentBackend().TreeView_InsertItem(t, i); }
HTREEITEM TreeView_GetNextItem(HWND t, HTREEITEM i, UINT f) { return CurrentBackend().TreeView_GetNextItem(t, i, f); }
BOOL TreeView_GetItem(HWND t, TVITEMA* i) { return CurrentBackend().TreeView_GetItem(t, i); }
BOOL TreeView_SetItem(HWND t, const TVITEMA* i) { return CurrentBackend().TreeView_SetItem(t, i); }
BOOL TreeView_Select(HWND t, HTREEITEM i, UINT f) { return CurrentBackend().TreeView_Select(t, i, f); }
BOOL TreeView_EnsureVisible(HWND t, HTREEITEM i) { return CurrentBackend().TreeView_EnsureVisible(t, i); }
HWND TreeView_GetEditControl(HWND t) { return CurrentBackend().TreeView_GetEditControl(t); }
HIMAGELIST TreeView_CreateDragImage(HWND t, HTREEITEM i) { return CurrentBackend().TreeView_CreateDragImage(t, i); }
HTREEITEM TreeView_HitTest(HWND t, TVHITTESTINFO* i) { return CurrentBackend().TreeView_HitTest(t, i); }
BOOL GetOpenFileNameA(OPENFILENAMEA* r) { return CurrentBackend().GetOpenFileNameA(r); }
void Sleep(DWORD ms) { CurrentBackend().Sleep(ms); }
BOOL CreateThread(THREADPROC p, void* a) { return CurrentBackend().CreateThread(p, a); }
DWORD GetModuleFileNameA(HINSTANCE i, char* out, DWORD size) {
    return CurrentBackend().GetModuleFileNameA(i, out, size);
}
// std::_Exit skips atexit handlers and static destructors, so cleanup has to happen before this
// call, as CloseMainWindow does.
void ExitProcess(int code) {
    CurrentBackend().ExitProcess(code);
    std::_Exit(code);  // a backend's ExitProcess does not return; this keeps the promise if one did
}
// The certificate is passed as a pointer and a length, and the backend's result is returned
// unchanged.
int ShowCertificateViewer(const std::uint8_t* der, std::size_t length) {
    return CurrentBackend().ShowCertificateViewer(der, length);
}

}  // namespace win32
