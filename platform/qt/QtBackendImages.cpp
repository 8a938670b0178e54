// SPDX-License-Identifier: Apache-2.0
// The Qt backend's pictures, image lists, drag image and tree services.
#include "QtBackend.h"

#include <QPointer>

#include <algorithm>

#include "Bitmap.h"
#include "DialogWindow.h"
#include "DragImage.h"
#include "ImageList.h"
#include "Pictures.h"
#include "TreeControl.h"
#include "WindowHandle.h"

using namespace qtui;

// ---- pictures and image lists --------------------------------------------------------

HBITMAP QtBackend::LoadBitmapA(HINSTANCE, int bitmapId) {
    // LoadPicture looks the id up in m_resources. A null pixmap means there is no such picture,
    // and the call gives nullptr without storing anything. Otherwise the backend owns the Bitmap
    // in m_bitmaps, and the handle is its address, valid until DeleteObject erases it.
    QPixmap pixmap = LoadPicture(m_resources, bitmapId);
    if (pixmap.isNull()) return nullptr;
    m_bitmaps.push_back(std::make_unique<Bitmap>(std::move(pixmap)));
    return m_bitmaps.back().get();
}

BOOL QtBackend::DeleteObject(HBITMAP bitmap) {
    // The handle is matched by address against the bitmaps the backend owns. A handle LoadBitmapA
    // never gave, or one already deleted, gives FALSE and frees nothing.
    auto it = std::find_if(m_bitmaps.begin(), m_bitmaps.end(), [bitmap](const auto& b) { return b.get() == bitmap; });
    if (it == m_bitmaps.end()) return FALSE;
    m_bitmaps.erase(it);
    return TRUE;
}

// Only the cell width and height are kept; the flags and both counts are ignored. A zero or
// negative size gives a null list.
HIMAGELIST QtBackend::ImageList_Create(int cx, int cy, UINT, int, int) {
    if (cx <= 0 || cy <= 0) return nullptr;
    m_imageLists.push_back(std::make_unique<ImageList>(cx, cy));
    return m_imageLists.back().get();
}

// Walks every live dialog in m_windows and each of its tree controls showing this list. With
// detach, the tree's list is cleared so it keeps no pointer to a list about to be freed. Without
// it, the tree redraws its icons after images were added.
void QtBackend::RefreshTreesUsing(const ImageList* list, bool detach) {
    for (const QPointer<QObject>& object : m_windows) {
        auto* dialog = qobject_cast<DialogWindow*>(object.data());
        if (dialog == nullptr) continue;
        for (WindowHandle* control : dialog->Controls()) {
            auto* tree = qobject_cast<TreeControl*>(control->Widget());
            if (tree == nullptr || tree->Images() != list) continue;
            if (detach) {
                tree->SetImageList(nullptr);
            } else {
                tree->RefreshIcons();
            }
        }
    }
}

int QtBackend::ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP) {
    ImageList* images = FindImageList(list);
    const Bitmap* bitmap = FindBitmap(image);
    if (images == nullptr || bitmap == nullptr) return -1;
    const int first = images->AddStrip(bitmap->Pixmap());
    // Trees refresh only when AddStrip reports an index of zero or more, that is, when something
    // was added.
    if (first >= 0) RefreshTreesUsing(images, false);
    return first;
}

int QtBackend::ImageList_GetImageCount(HIMAGELIST list) {
    const ImageList* images = FindImageList(list);
    return images != nullptr ? images->Count() : 0;
}

BOOL QtBackend::ImageList_Destroy(HIMAGELIST list) {
    auto it = std::find_if(m_imageLists.begin(), m_imageLists.end(), [list](const auto& l) { return l.get() == list; });
    if (it == m_imageLists.end()) return FALSE;
    // The trees let go of the list before it is erased, so none is left pointing at freed memory.
    RefreshTreesUsing(it->get(), true);
    m_imageLists.erase(it);
    return TRUE;
}

BOOL QtBackend::ImageList_BeginDrag(HIMAGELIST list, int image, int hotX, int hotY) {
    const ImageList* images = FindImageList(list);
    // An unknown list, or an index for which Image gives a null pixmap, leaves any current drag as
    // it was and returns FALSE.
    const QPixmap pixmap = images != nullptr ? images->Image(image) : QPixmap();
    if (pixmap.isNull()) return FALSE;
    // A drag begun while another is active replaces it, and the earlier DragImage is destroyed.
    m_drag = std::make_unique<DragImage>(pixmap, QPoint(hotX, hotY));
    return TRUE;
}

BOOL QtBackend::ImageList_DragEnter(HWND lockWindow, int x, int y) {
    // Enter, Move, Show and Leave each return FALSE and do nothing when no drag was begun or after
    // ImageList_EndDrag.
    if (m_drag == nullptr) return FALSE;
    m_drag->Enter(WidgetOf(lockWindow), QPoint(x, y));
    return TRUE;
}

BOOL QtBackend::ImageList_DragMove(int x, int y) {
    if (m_drag == nullptr) return FALSE;
    m_drag->Move(QPoint(x, y));
    return TRUE;
}

BOOL QtBackend::ImageList_DragShowNolock(BOOL show) {
    if (m_drag == nullptr) return FALSE;
    m_drag->Show(show != FALSE);
    return TRUE;
}

BOOL QtBackend::ImageList_DragLeave(HWND) {
    if (m_drag == nullptr) return FALSE;
    m_drag->Leave();
    return TRUE;
}

// Frees the drag image; the drag calls fail until ImageList_BeginDrag runs again.
void QtBackend::ImageList_EndDrag() { m_drag.reset(); }

bool QtBackend::DragImageVisible() const { return m_drag != nullptr && m_drag->IsVisible(); }

// ---- tree --------------------------------------------------------------------------

HIMAGELIST QtBackend::TreeView_SetImageList(HWND window, HIMAGELIST list, UINT which) {
    TreeControl* tree = TreeOf(window);
    // Only the normal image list is taken; any other which gives null and leaves the tree as it
    // was.
    if (tree == nullptr || which != TVSIL_NORMAL) return nullptr;
    ImageList* images = FindImageList(list);
    // A non-null handle the backend does not own is refused. A null handle passes through, so the
    // tree's list is cleared.
    if (list != nullptr && images == nullptr) return nullptr;
    return tree->SetImageList(images);
}

BOOL QtBackend::TreeView_DeleteAllItems(HWND window) {
    TreeControl* tree = TreeOf(window);
    if (tree == nullptr) return FALSE;
    tree->DeleteAll();
    return TRUE;
}

HTREEITEM QtBackend::TreeView_InsertItem(HWND window, const TVINSERTSTRUCTA* insert) {
    TreeControl* tree = TreeOf(window);
    return tree != nullptr && insert != nullptr ? tree->Insert(*insert) : nullptr;
}

HTREEITEM QtBackend::TreeView_GetNextItem(HWND window, HTREEITEM item, UINT flag) {
    TreeControl* tree = TreeOf(window);
    return tree != nullptr ? tree->Next(item, flag) : nullptr;
}

BOOL QtBackend::TreeView_GetItem(HWND window, TVITEMA* item) {
    TreeControl* tree = TreeOf(window);
    return tree != nullptr && item != nullptr && tree->Get(*item) ? TRUE : FALSE;
}

BOOL QtBackend::TreeView_SetItem(HWND window, const TVITEMA* item) {
    TreeControl* tree = TreeOf(window);
    return tree != nullptr && item != nullptr && tree->Set(*item) ? TRUE : FALSE;
}

BOOL QtBackend::TreeView_Select(HWND window, HTREEITEM item, UINT flag) {
    TreeControl* tree = TreeOf(window);
    return tree != nullptr && tree->Select(item, flag) ? TRUE : FALSE;
}

BOOL QtBackend::TreeView_EnsureVisible(HWND window, HTREEITEM item) {
    TreeControl* tree = TreeOf(window);
    return tree != nullptr && tree->EnsureVisible(item) ? TRUE : FALSE;
}

HWND QtBackend::TreeView_GetEditControl(HWND window) {
    TreeControl* tree = TreeOf(window);
    return tree != nullptr ? tree->EditBox() : nullptr;
}

HIMAGELIST QtBackend::TreeView_CreateDragImage(HWND window, HTREEITEM item) {
    TreeControl* tree = TreeOf(window);
    const QPixmap pixmap = tree != nullptr ? tree->DragPixmap(item) : QPixmap();
    if (pixmap.isNull()) return nullptr;
    // The new list has one cell the size of the pixmap and holds that single image. The backend
    // owns it like any other list, so ImageList_Destroy frees it.
    auto list = std::make_unique<ImageList>(pixmap.width(), pixmap.height());
    list->AddImage(pixmap);
    m_imageLists.push_back(std::move(list));
    return m_imageLists.back().get();
}

HTREEITEM QtBackend::TreeView_HitTest(HWND window, TVHITTESTINFO* info) {
    TreeControl* tree = TreeOf(window);
    if (tree == nullptr || info == nullptr) return nullptr;
    return tree->HitTest(*info);
}
