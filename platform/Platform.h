// SPDX-License-Identifier: Apache-2.0
// The window, dialog, timer, thread and file services the client is written against.
//
// The vocabulary is the classic dialog-program one (dialog procedures receiving
// messages, control ids, message boxes, one window timer, tree items by handle) so the
// client's procedures read as they were designed. Every call forwards to the backend in
// force (see Backend.h): `headless` for tests and benchmarks, `qt` for real windows.
// Texts crossing this API are 8-bit Windows-1252, NUL-terminated; backends convert at
// their edge.
//
// Every name lives in `namespace win32`, and this header ends with `using namespace win32;`
// so the client writes the bare names (HWND, TRUE, MessageBoxA). A file that also includes
// <windows.h> (the native backend) defines KELDAR_WIN32_QUALIFIED before including this
// header: then there is no using-directive, ours are written `win32::HWND` and the bare
// names are the real API's. The Windows headers define many of these names as macros
// (TRUE, WM_COMMAND, TreeView_InsertItem, ...); this header hides them while it is read and
// puts them back at its end (Win32MacrosSave.h / Win32MacrosRestore.h), so either include
// order works. Where the macros are in force, wrap the lines that name ours
// (`win32::TVI_ROOT`) in the same pair of includes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Win32MacrosSave.h"

namespace win32 {

// ---- basic types -------------------------------------------------------------------
using BOOL = int;
using BYTE = std::uint8_t;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

// Handles are pointers to backend-owned objects; each backend derives its own.
struct PlatformWindow {
    virtual ~PlatformWindow() = default;
};
struct PlatformTreeItem {
    virtual ~PlatformTreeItem() = default;
};
struct PlatformImageList {
    virtual ~PlatformImageList() = default;
};
struct PlatformBitmap {
    virtual ~PlatformBitmap() = default;
};
struct PlatformInstance {
    virtual ~PlatformInstance() = default;
};
using HWND = PlatformWindow*;
using HTREEITEM = PlatformTreeItem*;
using HIMAGELIST = PlatformImageList*;
using HBITMAP = PlatformBitmap*;
using HINSTANCE = PlatformInstance*;

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
using THREADPROC = DWORD (*)(void*);

struct POINT {
    std::int32_t x;
    std::int32_t y;
};

// ---- messages ----------------------------------------------------------------------
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_APP = 0x8000;

constexpr WPARAM HTCAPTION = 2;

// Control messages understood by SendDlgItemMessageA.
constexpr UINT EM_LIMITTEXT = 0x00C5;  // wParam: maximum number of characters
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;  // wParam: BST_CHECKED / BST_UNCHECKED
constexpr UINT BM_CLICK = 0x00F5;     // as a user's click: toggles, then WM_COMMAND
constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;

// Notification codes in the high word of WM_COMMAND's wParam.
constexpr UINT BN_CLICKED = 0;
constexpr UINT EN_CHANGE = 0x0300;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

constexpr WPARAM MAKEWPARAM(unsigned low, unsigned high) {
    return static_cast<WPARAM>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}
constexpr LPARAM MAKELPARAM(int low, int high) {
    return static_cast<LPARAM>(static_cast<std::uint32_t>((static_cast<unsigned>(low) & 0xFFFFu) |
                                                          ((static_cast<unsigned>(high) & 0xFFFFu) << 16)));
}
constexpr unsigned LOWORD(WPARAM w) { return static_cast<unsigned>(w & 0xFFFFu); }
constexpr unsigned HIWORD(WPARAM w) { return static_cast<unsigned>((w >> 16) & 0xFFFFu); }
// Signed 16-bit coordinates of a mouse message.
constexpr std::int16_t GET_X_LPARAM(LPARAM l) { return static_cast<std::int16_t>(l & 0xFFFF); }
constexpr std::int16_t GET_Y_LPARAM(LPARAM l) { return static_cast<std::int16_t>((l >> 16) & 0xFFFF); }

// ---- message boxes -----------------------------------------------------------------
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_ICONERROR = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONWARNING = 0x0030;
constexpr UINT MB_ICONINFORMATION = 0x0040;
constexpr UINT MB_BUTTONS_MASK = 0x000F;
constexpr UINT MB_ICON_MASK = 0x00F0;
// Which button Enter presses: the first (Yes, OK) unless the second (No) is named.
constexpr UINT MB_DEFBUTTON2 = 0x0100;
constexpr UINT MB_DEFBUTTON_MASK = 0x0F00;

// ---- tree view ---------------------------------------------------------------------
constexpr int NM_DBLCLK = -3;
constexpr int TVN_BEGINLABELEDITA = -410;
constexpr int TVN_ENDLABELEDITA = -411;
constexpr int TVN_BEGINDRAGA = -407;
constexpr int TVN_SINGLEEXPAND = -415;
// Sent after the person moved the tree's selection, with itemOld and itemNew and, in
// `action`, how: TVC_BYMOUSE (a click, before its TVN_SINGLEEXPAND) or TVC_BYKEYBOARD
// (the arrow keys, Home, End, typing an entry's first letters). A selection made with
// TVM_SELECTITEM is not notified by these backends (Windows sends it as TVC_UNKNOWN).
constexpr int TVN_SELCHANGEDA = -402;
constexpr UINT TVC_UNKNOWN = 0x0000;
constexpr UINT TVC_BYMOUSE = 0x0001;
constexpr UINT TVC_BYKEYBOARD = 0x0002;

constexpr UINT TVIF_TEXT = 0x0001;
constexpr UINT TVIF_IMAGE = 0x0002;
constexpr UINT TVIF_SELECTEDIMAGE = 0x0020;

constexpr UINT TVGN_ROOT = 0x0000;
constexpr UINT TVGN_NEXT = 0x0001;
constexpr UINT TVGN_CHILD = 0x0004;
constexpr UINT TVGN_FIRSTVISIBLE = 0x0005;
constexpr UINT TVGN_NEXTVISIBLE = 0x0006;
constexpr UINT TVGN_DROPHILITE = 0x0008;
constexpr UINT TVGN_CARET = 0x0009;
constexpr UINT TVGN_LASTVISIBLE = 0x000A;

// Insert-after positions (distinct sentinel values, never real items).
inline const HTREEITEM TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x10000));
inline const HTREEITEM TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x0FFFF));
inline const HTREEITEM TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x0FFFE));

constexpr UINT TVSIL_NORMAL = 0;

constexpr UINT TVHT_NOWHERE = 0x0001;
constexpr UINT TVHT_ONITEM = 0x0046;

struct TVITEMA {
    UINT mask = 0;
    HTREEITEM hItem = nullptr;
    char* pszText = nullptr;  // on a read the tree may point this at its own copy
    int cchTextMax = 0;
    int iImage = 0;
    int iSelectedImage = 0;
};

struct TVINSERTSTRUCTA {
    HTREEITEM hParent = nullptr;
    HTREEITEM hInsertAfter = nullptr;
    TVITEMA item;
};

struct TVHITTESTINFO {
    POINT pt{};  // in the tree's client coordinates
    UINT flags = 0;
    HTREEITEM hItem = nullptr;
};

struct NMHDR {
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    int code = 0;
};

struct NMTREEVIEWA {
    NMHDR hdr;
    UINT action = 0;
    TVITEMA itemOld;
    TVITEMA itemNew;
    POINT ptDrag{};
};

struct NMTVDISPINFOA {
    NMHDR hdr;
    TVITEMA item;
};

// ---- image lists -------------------------------------------------------------------
constexpr UINT ILC_COLOR16 = 0x0010;

// ---- file-open dialog --------------------------------------------------------------
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

struct OPENFILENAMEA {
    DWORD lStructSize = 0;
    HWND hwndOwner = nullptr;
    HINSTANCE hInstance = nullptr;
    const char* lpstrFilter = nullptr;  // pairs of NUL-terminated texts, ended by an empty text
    char* lpstrCustomFilter = nullptr;
    DWORD nMaxCustFilter = 0;
    DWORD nFilterIndex = 0;
    char* lpstrFile = nullptr;  // result: one path, or "dir name1 name2" for several
    DWORD nMaxFile = 0;
    char* lpstrFileTitle = nullptr;
    DWORD nMaxFileTitle = 0;
    const char* lpstrInitialDir = nullptr;
    const char* lpstrTitle = nullptr;
    DWORD Flags = 0;
    // Several files chosen on a system whose names may hold spaces: when this is set,
    // the backend also hands every chosen file's full path here, one per element.
    struct PathList* lpSelectedPaths = nullptr;
};

// One chosen file's full path, and a list of them (filled by GetOpenFileNameA).
struct PathList {
    static constexpr int kMaxPaths = 256;
    static constexpr int kMaxPath = 4096;
    int count = 0;
    char paths[kMaxPaths][kMaxPath] = {};
};

// ---- user interface ----------------------------------------------------------------
INT_PTR DialogBoxParamA(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc, LPARAM init);
BOOL EndDialog(HWND dialog, INT_PTR result);
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
BOOL SetDlgItemTextA(HWND dialog, int id, const char* text);
// Copies at most max-1 characters and a terminator; returns the number copied.
UINT GetDlgItemTextA(HWND dialog, int id, char* out, int max);
BOOL SetWindowTextA(HWND window, const char* text);
int GetWindowTextA(HWND window, char* out, int max);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
HWND SetFocus(HWND window);
BOOL UpdateWindow(HWND window);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
// Queues the message for the window's thread; safe from any thread.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// One timer per (window, id); arming it again replaces the period. Ticks arrive as
// WM_TIMER through a message loop, never inside a running handler.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, void* unused);
BOOL KillTimer(HWND window, UINT_PTR id);

HWND SetCapture(HWND window);
BOOL ReleaseCapture();
int ShowCursor(BOOL show);

void InitCommonControls();
HBITMAP LoadBitmapA(HINSTANCE instance, int bitmapId);
BOOL DeleteObject(HBITMAP bitmap);

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
// Adds one image for each whole cx pixels of the bitmap's width; returns the first index or -1.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_Destroy(HIMAGELIST list);
BOOL ImageList_BeginDrag(HIMAGELIST list, int image, int hotX, int hotY);
BOOL ImageList_DragEnter(HWND lockWindow, int x, int y);
BOOL ImageList_DragMove(int x, int y);
BOOL ImageList_DragShowNolock(BOOL show);
BOOL ImageList_DragLeave(HWND lockWindow);
void ImageList_EndDrag();

HIMAGELIST TreeView_SetImageList(HWND tree, HIMAGELIST list, UINT which);
BOOL TreeView_DeleteAllItems(HWND tree);
HTREEITEM TreeView_InsertItem(HWND tree, const TVINSERTSTRUCTA* insert);
HTREEITEM TreeView_GetNextItem(HWND tree, HTREEITEM item, UINT flag);
BOOL TreeView_GetItem(HWND tree, TVITEMA* item);
BOOL TreeView_SetItem(HWND tree, const TVITEMA* item);
BOOL TreeView_Select(HWND tree, HTREEITEM item, UINT flag);
BOOL TreeView_EnsureVisible(HWND tree, HTREEITEM item);
HWND TreeView_GetEditControl(HWND tree);
HIMAGELIST TreeView_CreateDragImage(HWND tree, HTREEITEM item);
HTREEITEM TreeView_HitTest(HWND tree, TVHITTESTINFO* info);

BOOL GetOpenFileNameA(OPENFILENAMEA* record);

// ---- kernel services ---------------------------------------------------------------
void Sleep(DWORD milliseconds);
// Starts a detached worker; false when it cannot be started.
BOOL CreateThread(THREADPROC proc, void* parameter);
// The full path of the program's executable, cut to size-1 characters.
DWORD GetModuleFileNameA(HINSTANCE instance, char* out, DWORD size);
// Reads one value of an INI file (section and key match without regard to case); a
// missing file, section or key gives the default. Returns the length copied.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* fallback, char* out, DWORD size,
                               const char* file);
// Ends the process with the code (the headless backend records it instead).
[[noreturn]] void ExitProcess(int code);

// ---- certificate viewer ------------------------------------------------------------
// Shows a certificate (DER bytes) to the user and returns when its window is closed.
// Safe from any thread: a worker blocks until the GUI thread's viewer has closed.
// Returns 0 when shown, non-zero when the bytes are not a certificate.
int ShowCertificateViewer(const std::uint8_t* der, std::size_t length);

}  // namespace win32

#include "Win32MacrosRestore.h"

#ifndef KELDAR_WIN32_QUALIFIED
using namespace win32;
#endif
