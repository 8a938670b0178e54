// SPDX-License-Identifier: Apache-2.0
// The native backend's pictures, image lists, drag image and tree: the common controls'
// own. Item texts cross as UTF-16 (the tree's wide messages), so they show the client's
// Windows-1252 whatever the system's ANSI code page is.
#define KELDAR_WIN32_QUALIFIED
#include <windows.h>

#include <commctrl.h>

#include "Win32Backend.h"

#include <cwchar>

#include "NativeHandles.h"
#include "WideText.h"

using namespace win32ui;

namespace {

// The longest item text read back, as the tree's own edit box takes it.
constexpr int kItemTextCapacity = 260;
// Masks each caller's mask down to text, image and selected image, so the tree never sees other
// TVIF bits the caller set; TVIF_HANDLE is added separately where an item is named.
constexpr UINT kNativeFields = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;

// Every tree message goes through the wide SendMessageW, so the W structures below are read as
// UTF-16 whatever the system's ANSI code page is.
LRESULT ToTree(win32::HWND tree, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(Native(tree), message, wParam, lParam);
}

}  // namespace

// The insert-after positions of the vocabulary (TVI_ROOT, TVI_FIRST, TVI_LAST) carry the
// system's values, so they pass through Native() unchanged.
#include "platform/Win32MacrosSave.h"

// ---- pictures and image lists --------------------------------------------------------

win32::HBITMAP Win32Backend::LoadBitmapA(win32::HINSTANCE instance, int bitmapId) {
    // A null instance falls back to the backend's own m_instance; MAKEINTRESOURCEA passes the
    // number as an integer resource name rather than a string.
    const HINSTANCE module = NativeModule(instance != nullptr ? instance : m_instance);
    return Platform(::LoadBitmapA(module, MAKEINTRESOURCEA(bitmapId)));
}

win32::BOOL Win32Backend::DeleteObject(win32::HBITMAP bitmap) {
    return ::DeleteObject(Native(bitmap)) != 0 ? win32::TRUE : win32::FALSE;
}

win32::HIMAGELIST Win32Backend::ImageList_Create(int cx, int cy, win32::UINT flags, int initial, int grow) {
    return Platform(::ImageList_Create(cx, cy, flags, initial, grow));
}

int Win32Backend::ImageList_Add(win32::HIMAGELIST list, win32::HBITMAP image, win32::HBITMAP mask) {
    return ::ImageList_Add(Native(list), Native(image), Native(mask));
}

int Win32Backend::ImageList_GetImageCount(win32::HIMAGELIST list) { return ::ImageList_GetImageCount(Native(list)); }

win32::BOOL Win32Backend::ImageList_Destroy(win32::HIMAGELIST list) {
    return ::ImageList_Destroy(Native(list)) != 0 ? win32::TRUE : win32::FALSE;
}

// The system drag image follows a fixed sequence: BeginDrag, then DragEnter on the lock window,
// DragMove and DragShowNolock while dragging, then DragLeave and EndDrag; each wrapper only
// forwards its step.
win32::BOOL Win32Backend::ImageList_BeginDrag(win32::HIMAGELIST list, int image, int hotX, int hotY) {
    return ::ImageList_BeginDrag(Native(list), image, hotX, hotY) != 0 ? win32::TRUE : win32::FALSE;
}

win32::BOOL Win32Backend::ImageList_DragEnter(win32::HWND lockWindow, int x, int y) {
    return ::ImageList_DragEnter(Native(lockWindow), x, y) != 0 ? win32::TRUE : win32::FALSE;
}

win32::BOOL Win32Backend::ImageList_DragMove(int x, int y) {
    return ::ImageList_DragMove(x, y) != 0 ? win32::TRUE : win32::FALSE;
}

win32::BOOL Win32Backend::ImageList_DragShowNolock(win32::BOOL show) {
    return ::ImageList_DragShowNolock(show) != 0 ? win32::TRUE : win32::FALSE;
}

win32::BOOL Win32Backend::ImageList_DragLeave(win32::HWND lockWindow) {
    return ::ImageList_DragLeave(Native(lockWindow)) != 0 ? win32::TRUE : win32::FALSE;
}

void Win32Backend::ImageList_EndDrag() { ::ImageList_EndDrag(); }

// ---- tree --------------------------------------------------------------------------

win32::HIMAGELIST Win32Backend::TreeView_SetImageList(win32::HWND tree, win32::HIMAGELIST list, win32::UINT which) {
    // TVM_SETIMAGELIST answers with the list the tree held before (null if none), handed back as a
    // platform handle so the caller can destroy it.
    return Platform(
        reinterpret_cast<HIMAGELIST>(ToTree(tree, TVM_SETIMAGELIST, which, reinterpret_cast<LPARAM>(Native(list)))));
}

win32::BOOL Win32Backend::TreeView_DeleteAllItems(win32::HWND tree) {
    // Deleting TVI_ROOT removes every item; this relies on Native(TVI_ROOT) giving the system's
    // own value.
    return ToTree(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(Native(win32::TVI_ROOT))) != 0 ? win32::TRUE
                                                                                                   : win32::FALSE;
}

// A null record inserts nothing and gives a null item.
win32::HTREEITEM Win32Backend::TreeView_InsertItem(win32::HWND tree, const win32::TVINSERTSTRUCTA* insert) {
    if (insert == nullptr) return nullptr;
    TVINSERTSTRUCTW native{};
    native.hParent = Native(insert->hParent);
    native.hInsertAfter = Native(insert->hInsertAfter);
    native.item.mask = insert->item.mask & kNativeFields;
    // The converted text lives until this function returns, which outlasts the synchronous send;
    // the tree keeps its own copy of an inserted text.
    const WideText text = ToWide(insert->item.pszText);
    native.item.pszText = const_cast<wchar_t*>(text.data());
    native.item.iImage = insert->item.iImage;
    native.item.iSelectedImage = insert->item.iSelectedImage;
    return Platform(reinterpret_cast<HTREEITEM>(ToTree(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&native))));
}

win32::HTREEITEM Win32Backend::TreeView_GetNextItem(win32::HWND tree, win32::HTREEITEM item, win32::UINT flag) {
    return Platform(
        reinterpret_cast<HTREEITEM>(ToTree(tree, TVM_GETNEXTITEM, flag, reinterpret_cast<LPARAM>(Native(item)))));
}

win32::BOOL Win32Backend::TreeView_GetItem(win32::HWND tree, win32::TVITEMA* item) {
    if (item == nullptr) return win32::FALSE;
    // Zero-filled so the text read back always has a terminator within the 260 wide characters.
    wchar_t text[kItemTextCapacity] = {};
    TVITEMW native{};
    // TVIF_HANDLE makes the tree use hItem to pick the item; without it the get would not name
    // one.
    native.mask = TVIF_HANDLE | (item->mask & kNativeFields);
    native.hItem = Native(item->hItem);
    native.pszText = text;
    native.cchTextMax = kItemTextCapacity;
    // A zero answer means the item could not be read; the caller's record is then left exactly as
    // it came.
    if (ToTree(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&native)) == 0) return win32::FALSE;
    if ((item->mask & win32::TVIF_TEXT) != 0) {
        // Reads native.pszText rather than the local buffer, and stops at the capacity even if no
        // terminator is found.
        const int length = static_cast<int>(wcsnlen(native.pszText, kItemTextCapacity));
        if (item->pszText != nullptr && item->cchTextMax > 0) {
            // FromWide cuts the text to cchTextMax, so a 300-character label read into a 32-byte
            // buffer comes back shortened.
            FromWide(native.pszText, length, item->pszText, item->cchTextMax);
        } else {
            // No buffer: the reader is pointed at the backend's copy.
            m_itemText.assign(static_cast<std::size_t>(length) + 1, '\0');
            // The pointer handed out stays valid only until the next bufferless call reassigns
            // m_itemText.
            FromWide(native.pszText, length, m_itemText.data(), length + 1);
            item->pszText = m_itemText.data();
        }
    }
    // Only the fields the caller asked for are written back; the others keep the caller's values.
    if ((item->mask & win32::TVIF_IMAGE) != 0) item->iImage = native.iImage;
    if ((item->mask & win32::TVIF_SELECTEDIMAGE) != 0) item->iSelectedImage = native.iSelectedImage;
    return win32::TRUE;
}

win32::BOOL Win32Backend::TreeView_SetItem(win32::HWND tree, const win32::TVITEMA* item) {
    if (item == nullptr) return win32::FALSE;
    TVITEMW native{};
    native.mask = TVIF_HANDLE | (item->mask & kNativeFields);
    native.hItem = Native(item->hItem);
    // The text is converted even when TVIF_TEXT is not asked for; the mask alone decides whether
    // the tree reads it.
    const WideText text = ToWide(item->pszText);
    native.pszText = const_cast<wchar_t*>(text.data());
    native.iImage = item->iImage;
    native.iSelectedImage = item->iSelectedImage;
    return ToTree(tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&native)) != 0 ? win32::TRUE : win32::FALSE;
}

win32::BOOL Win32Backend::TreeView_Select(win32::HWND tree, win32::HTREEITEM item, win32::UINT flag) {
    return ToTree(tree, TVM_SELECTITEM, flag, reinterpret_cast<LPARAM>(Native(item))) != 0 ? win32::TRUE : win32::FALSE;
}

win32::BOOL Win32Backend::TreeView_EnsureVisible(win32::HWND tree, win32::HTREEITEM item) {
    return ToTree(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(Native(item))) != 0 ? win32::TRUE : win32::FALSE;
}

win32::HWND Win32Backend::TreeView_GetEditControl(win32::HWND tree) {
    return Platform(reinterpret_cast<HWND>(ToTree(tree, TVM_GETEDITCONTROL, 0, 0)));
}

win32::HIMAGELIST Win32Backend::TreeView_CreateDragImage(win32::HWND tree, win32::HTREEITEM item) {
    return Platform(
        reinterpret_cast<HIMAGELIST>(ToTree(tree, TVM_CREATEDRAGIMAGE, 0, reinterpret_cast<LPARAM>(Native(item)))));
}

// Only the point crosses to the tree; the hit flags and item come back into the caller's record,
// and that same item is returned.
win32::HTREEITEM Win32Backend::TreeView_HitTest(win32::HWND tree, win32::TVHITTESTINFO* info) {
    if (info == nullptr) return nullptr;
    TVHITTESTINFO native{};
    native.pt.x = info->pt.x;
    native.pt.y = info->pt.y;
    const HTREEITEM hit = reinterpret_cast<HTREEITEM>(ToTree(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&native)));
    info->flags = native.flags;
    info->hItem = Platform(hit);
    return info->hItem;
}

#include "platform/Win32MacrosRestore.h"
