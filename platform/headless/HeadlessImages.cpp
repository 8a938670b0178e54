// SPDX-License-Identifier: Apache-2.0
// Bitmaps, image lists and the drag image of the headless backend, with the mouse
// capture and the cursor's show count: sizes and counts only, nothing is drawn.
#include "platform/headless/HeadlessImpl.h"

namespace headless {

namespace {

// Models bitmaps, image lists, the drag image, mouse capture and the cursor count as plain state,
// so tests can query sizes, counts and positions. Bitmaps and lists come from pools: each is
// marked alive when acquired and dead before it is released. LiveList and LiveBitmap refuse a
// handle that is null, of another type or already deleted. The drag calls share m_dragBegun,
// m_dragShown and m_dragAt. BeginDrag must come first, DragEnter and DragShowNolock show or hide
// the image, DragMove moves it, and EndDrag resets both flags.
ImageList* LiveList(HIMAGELIST handle) {
    // dynamic_cast gives null for a handle to another object type, such as a bitmap passed as a
    // list.
    auto* list = handle != nullptr ? dynamic_cast<ImageList*>(handle) : nullptr;
    return list != nullptr && list->alive ? list : nullptr;
}

Bitmap* LiveBitmap(HBITMAP handle) {
    auto* bitmap = handle != nullptr ? dynamic_cast<Bitmap*>(handle) : nullptr;
    return bitmap != nullptr && bitmap->alive ? bitmap : nullptr;
}

}  // namespace

HBITMAP HeadlessBackend::LoadBitmapA(HINSTANCE, int bitmapId) {
    if (!m_impl->RequireTestThread("LoadBitmapA")) return nullptr;
    const BitmapResource* resource = m_impl->m_resources.FindBitmap(bitmapId);
    // An unknown bitmap id returns null.
    if (resource == nullptr) return nullptr;
    Bitmap* bitmap = m_impl->m_bitmaps.Acquire();
    bitmap->alive = true;
    // Only the resource's size is copied; no pixels are kept.
    bitmap->width = resource->width;
    bitmap->height = resource->height;
    return bitmap;
}

BOOL HeadlessBackend::DeleteObject(HBITMAP bitmap) {
    if (!m_impl->RequireTestThread("DeleteObject")) return FALSE;
    Bitmap* live = LiveBitmap(bitmap);
    if (live == nullptr) return FALSE;
    live->alive = false;
    m_impl->m_bitmaps.Release(live);
    return TRUE;
}

HIMAGELIST HeadlessBackend::ImageList_Create(int cx, int cy, UINT, int, int) {
    if (!m_impl->RequireTestThread("ImageList_Create")) return nullptr;
    // Sizes of zero or less are refused, which also keeps ImageList_Add from dividing by zero.
    if (cx <= 0 || cy <= 0) return nullptr;
    ImageList* list = m_impl->m_lists.Acquire();
    list->alive = true;
    list->cx = cx;
    list->cy = cy;
    return list;
}

int HeadlessBackend::ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP) {
    if (!m_impl->RequireTestThread("ImageList_Add")) return -1;
    ImageList* live = LiveList(list);
    Bitmap* bitmap = LiveBitmap(image);
    if (live == nullptr || bitmap == nullptr) return -1;
    // One image for each whole cx pixels of the bitmap's width; the rest is not used.
    int added = bitmap->width / live->cx;
    if (added == 0) return -1;
    int first = live->count;
    live->count += added;
    // Returns the index of the first new image: a list holding 3 images that gets 6 more returns
    // 3, and its count becomes 9.
    return first;
}

int HeadlessBackend::ImageList_GetImageCount(HIMAGELIST list) {
    if (!m_impl->RequireTestThread("ImageList_GetImageCount")) return 0;
    ImageList* live = LiveList(list);
    return live != nullptr ? live->count : 0;
}

BOOL HeadlessBackend::ImageList_Destroy(HIMAGELIST list) {
    if (!m_impl->RequireTestThread("ImageList_Destroy")) return FALSE;
    ImageList* live = LiveList(list);
    if (live == nullptr) return FALSE;
    live->alive = false;
    m_impl->m_lists.Release(live);
    return TRUE;
}

BOOL HeadlessBackend::ImageList_BeginDrag(HIMAGELIST list, int image, int, int) {
    if (!m_impl->RequireTestThread("ImageList_BeginDrag")) return FALSE;
    ImageList* live = LiveList(list);
    // The image index must lie within the list's current count.
    if (live == nullptr || image < 0 || image >= live->count) return FALSE;
    m_impl->m_dragBegun = true;
    // Beginning a drag does not show the image; DragEnter does.
    m_impl->m_dragShown = false;
    return TRUE;
}

BOOL HeadlessBackend::ImageList_DragEnter(HWND lockWindow, int x, int y) {
    if (!m_impl->RequireTestThread("ImageList_DragEnter")) return FALSE;
    // The lock window must be live but is not stored.
    if (!m_impl->m_dragBegun || m_impl->LiveWindow(lockWindow) == nullptr) return FALSE;
    m_impl->m_dragShown = true;
    m_impl->m_dragAt = POINT{x, y};
    return TRUE;
}

BOOL HeadlessBackend::ImageList_DragMove(int x, int y) {
    if (!m_impl->RequireTestThread("ImageList_DragMove")) return FALSE;
    if (!m_impl->m_dragBegun) return FALSE;
    // The position is updated even while the image is hidden.
    m_impl->m_dragAt = POINT{x, y};
    return TRUE;
}

BOOL HeadlessBackend::ImageList_DragShowNolock(BOOL show) {
    if (!m_impl->RequireTestThread("ImageList_DragShowNolock")) return FALSE;
    if (!m_impl->m_dragBegun) return FALSE;
    m_impl->m_dragShown = show != FALSE;
    return TRUE;
}

BOOL HeadlessBackend::ImageList_DragLeave(HWND) {
    if (!m_impl->RequireTestThread("ImageList_DragLeave")) return FALSE;
    // Leaving hides the image but keeps the drag begun, and it succeeds even when no drag was
    // begun.
    m_impl->m_dragShown = false;
    return TRUE;
}

void HeadlessBackend::ImageList_EndDrag() {
    if (!m_impl->RequireTestThread("ImageList_EndDrag")) return;
    m_impl->m_dragBegun = false;
    m_impl->m_dragShown = false;
}

HWND HeadlessBackend::SetCapture(HWND window) {
    if (!m_impl->RequireTestThread("SetCapture")) return nullptr;
    Window* previous = m_impl->m_capture;
    // A null or dead handle clears the capture and still returns the previous holder.
    m_impl->m_capture = m_impl->LiveWindow(window);
    return previous;
}

BOOL HeadlessBackend::ReleaseCapture() {
    if (!m_impl->RequireTestThread("ReleaseCapture")) return FALSE;
    m_impl->m_capture = nullptr;
    return TRUE;
}

int HeadlessBackend::ShowCursor(BOOL show) {
    if (!m_impl->RequireTestThread("ShowCursor")) return 0;
    // There is no clamp: more hides than shows take the count below its start.
    m_impl->m_cursorCount += show != FALSE ? 1 : -1;
    return m_impl->m_cursorCount;
}

}  // namespace headless
