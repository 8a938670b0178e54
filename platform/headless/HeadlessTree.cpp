// SPDX-License-Identifier: Apache-2.0
// The tree view model of the headless backend: entries with a text (up to 259
// characters kept), two image numbers and children; walking in display order (an entry's
// children are visible only while it is expanded, and nothing expands one but a test);
// selection, drop highlight, hit-testing by rows, and the edit box of a rename.
#include <algorithm>

#include "platform/headless/HeadlessImpl.h"

namespace headless {

namespace {

// Text beyond this many characters is dropped when an entry's text is stored, so a 300-character
// name keeps only its first 259.
constexpr std::size_t kMaxItemText = 259;

// The tree's size in pixels, from dialog units at the 8 pt dialog font's 6 x 13 base units.
int WidthInPixels(const Window& tree) { return tree.cx * 6 / 4; }

// Reads at most kMaxItemText bytes and stops at the first NUL, so a longer source is never read
// past the limit. A null pointer yields an empty text.
std::string ItemText(const char* text) {
    if (text == nullptr) return std::string();
    std::size_t length = 0;
    while (length < kMaxItemText && text[length] != '\0') ++length;
    return std::string(text, length);
}

// Splices `item` into the sibling list of `parent` (the top level when it is null), right after
// `after`, or first when `after` is null. For example, with siblings A, B and after = A, the list
// becomes A, item, B and B->prev becomes item. When nothing follows, `item` becomes the list's
// last; with no `after`, it becomes its first.
void Link(TreeModel& model, TreeItem* parent, TreeItem* after, TreeItem* item) {
    TreeItem*& first = parent != nullptr ? parent->firstChild : model.first;
    TreeItem*& last = parent != nullptr ? parent->lastChild : model.last;
    item->parent = parent;
    item->prev = after;
    item->next = after != nullptr ? after->next : first;
    if (item->next != nullptr) {
        item->next->prev = item;
    } else {
        last = item;
    }
    if (after != nullptr) {
        after->next = item;
    } else {
        first = item;
    }
}

}  // namespace

// Only the normal list is kept; any other `which` changes nothing and answers null. The previous
// list is returned so the caller can release it, and a handle that is not this backend's ImageList
// is stored as null.
HIMAGELIST HeadlessBackend::TreeView_SetImageList(HWND tree, HIMAGELIST list, UINT which) {
    if (!m_impl->RequireTestThread("TreeView_SetImageList")) return nullptr;
    Window* window = m_impl->LiveTree(tree);
    if (window == nullptr || which != TVSIL_NORMAL) return nullptr;
    ImageList* previous = window->tree->images;
    window->tree->images = list != nullptr ? dynamic_cast<ImageList*>(list) : nullptr;
    return previous;
}

BOOL HeadlessBackend::TreeView_DeleteAllItems(HWND tree) {
    if (!m_impl->RequireTestThread("TreeView_DeleteAllItems")) return FALSE;
    Window* window = m_impl->LiveTree(tree);
    if (window == nullptr) return FALSE;
    m_impl->ClearTree(window);
    m_impl->Record("tree clear");
    return TRUE;
}

// A null or TVI_ROOT parent means the top level. A parent handle that is dead or belongs to
// another tree fails the whole insert rather than inserting at the top.
HTREEITEM HeadlessBackend::TreeView_InsertItem(HWND tree, const TVINSERTSTRUCTA* insert) {
    if (!m_impl->RequireTestThread("TreeView_InsertItem")) return nullptr;
    Window* window = m_impl->LiveTree(tree);
    if (window == nullptr || insert == nullptr) return nullptr;
    TreeModel& model = *window->tree;

    TreeItem* parent = nullptr;
    if (insert->hParent != nullptr && insert->hParent != TVI_ROOT) {
        parent = m_impl->LiveItem(window, insert->hParent);
        if (parent == nullptr) return nullptr;
    }
    // The default position is after the current last child, as for TVI_LAST.
    TreeItem* last = parent != nullptr ? parent->lastChild : model.last;
    TreeItem* after = last;
    if (insert->hInsertAfter == TVI_FIRST) {
        after = nullptr;
    } else if (insert->hInsertAfter != nullptr && !IsTreeSentinel(insert->hInsertAfter)) {
        // After a sibling; anything else goes last, as TVI_LAST.
        TreeItem* sibling = m_impl->LiveItem(window, insert->hInsertAfter);
        // A sibling that is dead or under a different parent is ignored, leaving the entry last.
        if (sibling != nullptr && sibling->parent == parent) after = sibling;
    }

    // The slot may be a reset one that had been released, so each field the tree relies on is set
    // here.
    TreeItem* item = m_impl->m_items.Acquire();
    item->tree = window;
    item->alive = true;
    const TVITEMA& fields = insert->item;
    // Fields left out of the mask keep their defaults: empty text and image 0.
    if ((fields.mask & TVIF_TEXT) != 0) item->text = ItemText(fields.pszText);
    if ((fields.mask & TVIF_IMAGE) != 0) item->image = fields.iImage;
    if ((fields.mask & TVIF_SELECTEDIMAGE) != 0) item->selectedImage = fields.iSelectedImage;
    Link(model, parent, after, item);
    // Recorded here so that clearing the tree can find every entry, including hidden children.
    model.live.push_back(item);
    m_impl->Record("tree insert " + item->text);
    return item;
}

HTREEITEM HeadlessBackend::TreeView_GetNextItem(HWND tree, HTREEITEM item, UINT flag) {
    if (!m_impl->RequireTestThread("TreeView_GetNextItem")) return nullptr;
    Window* window = m_impl->LiveTree(tree);
    if (window == nullptr) return nullptr;
    const TreeModel& model = *window->tree;
    // The view never scrolls, because selecting an entry as first visible only records it. The
    // first visible row is therefore always the first top-level entry.
    switch (flag) {
        case TVGN_ROOT:
        case TVGN_FIRSTVISIBLE:
            return model.first;
        case TVGN_CARET:
            return model.caret;
        case TVGN_DROPHILITE:
            return model.dropHighlight;
        case TVGN_LASTVISIBLE:
            return Impl::LastVisible(model);
        case TVGN_CHILD: {
            // A null or root item asks for the top level's first entry.
            if (item == nullptr || item == TVI_ROOT) return model.first;
            TreeItem* at = m_impl->LiveItem(window, item);
            return at != nullptr ? at->firstChild : nullptr;
        }
        case TVGN_NEXT: {
            // TVGN_NEXT stays among siblings. TVGN_NEXTVISIBLE below walks display order, entering
            // expanded children.
            TreeItem* at = m_impl->LiveItem(window, item);
            return at != nullptr ? at->next : nullptr;
        }
        case TVGN_NEXTVISIBLE: {
            TreeItem* at = m_impl->LiveItem(window, item);
            return at != nullptr ? Impl::NextVisible(at) : nullptr;
        }
        // Flags not listed here, such as a parent or previous-sibling request, answer null.
        default:
            return nullptr;
    }
}

BOOL HeadlessBackend::TreeView_GetItem(HWND tree, TVITEMA* item) {
    if (!m_impl->RequireTestThread("TreeView_GetItem")) return FALSE;
    Window* window = m_impl->LiveTree(tree);
    if (window == nullptr || item == nullptr) return FALSE;
    TreeItem* at = m_impl->LiveItem(window, item->hItem);
    if (at == nullptr) return FALSE;
    // The copy is cut to fit the buffer with its NUL. For example, the text "Documents" with
    // cchTextMax 5 gives "Docu". A buffer of zero size or a null buffer is left untouched.
    if ((item->mask & TVIF_TEXT) != 0 && item->pszText != nullptr && item->cchTextMax > 0) {
        std::size_t length = std::min(at->text.size(), static_cast<std::size_t>(item->cchTextMax - 1));
        at->text.copy(item->pszText, length);
        item->pszText[length] = '\0';
    }
    if ((item->mask & TVIF_IMAGE) != 0) item->iImage = at->image;
    if ((item->mask & TVIF_SELECTEDIMAGE) != 0) item->iSelectedImage = at->selectedImage;
    return TRUE;
}

BOOL HeadlessBackend::TreeView_SetItem(HWND tree, const TVITEMA* item) {
    if (!m_impl->RequireTestThread("TreeView_SetItem")) return FALSE;
    Window* window = m_impl->LiveTree(tree);
    if (window == nullptr || item == nullptr) return FALSE;
    TreeItem* at = m_impl->LiveItem(window, item->hItem);
    if (at == nullptr) return FALSE;
    // The text passes through ItemText, so a null pszText clears it and a long one is cut to 259
    // characters.
    if ((item->mask & TVIF_TEXT) != 0) at->text = ItemText(item->pszText);
    if ((item->mask & TVIF_IMAGE) != 0) at->image = item->iImage;
    if ((item->mask & TVIF_SELECTEDIMAGE) != 0) at->selectedImage = item->iSelectedImage;
    return TRUE;
}

// A null item is allowed and clears the caret or drop highlight, while a stale one fails. Setting
// the caret here notifies no one, unlike a user's click or key.
BOOL HeadlessBackend::TreeView_Select(HWND tree, HTREEITEM item, UINT flag) {
    if (!m_impl->RequireTestThread("TreeView_Select")) return FALSE;
    Window* window = m_impl->LiveTree(tree);
    if (window == nullptr) return FALSE;
    TreeItem* at = m_impl->LiveItem(window, item);
    if (item != nullptr && at == nullptr) return FALSE;
    switch (flag) {
        case TVGN_CARET:
            window->tree->caret = at;
            return TRUE;
        case TVGN_DROPHILITE:
            window->tree->dropHighlight = at;
            return TRUE;
        case TVGN_FIRSTVISIBLE:
            // Scrolls the entry to the top of the view; the selection stays.
            if (at == nullptr) return FALSE;
            m_impl->Record("tree select-firstvisible " + at->text);
            return TRUE;
        default:
            return FALSE;
    }
}

// Nothing is scrolled or expanded; the call only reports whether the entry is live in this tree.
BOOL HeadlessBackend::TreeView_EnsureVisible(HWND tree, HTREEITEM item) {
    if (!m_impl->RequireTestThread("TreeView_EnsureVisible")) return FALSE;
    Window* window = m_impl->LiveTree(tree);
    return window != nullptr && m_impl->LiveItem(window, item) != nullptr ? TRUE : FALSE;
}

// Non-null only while a rename started by BeginRename is in progress.
HWND HeadlessBackend::TreeView_GetEditControl(HWND tree) {
    if (!m_impl->RequireTestThread("TreeView_GetEditControl")) return nullptr;
    Window* window = m_impl->LiveTree(tree);
    return window != nullptr ? window->tree->editBox : nullptr;
}

// A fresh one-image list as wide as the tree and one row high. For example, a tree 100 dialog
// units wide gives 150 by 36 pixels at the default row height.
HIMAGELIST HeadlessBackend::TreeView_CreateDragImage(HWND tree, HTREEITEM item) {
    if (!m_impl->RequireTestThread("TreeView_CreateDragImage")) return nullptr;
    Window* window = m_impl->LiveTree(tree);
    if (window == nullptr || m_impl->LiveItem(window, item) == nullptr) return nullptr;
    ImageList* list = m_impl->m_lists.Acquire();
    list->alive = true;
    list->cx = WidthInPixels(*window);
    list->cy = m_impl->m_rowHeight;
    list->count = 1;
    return list;
}

HTREEITEM HeadlessBackend::TreeView_HitTest(HWND tree, TVHITTESTINFO* info) {
    if (!m_impl->RequireTestThread("TreeView_HitTest")) return nullptr;
    Window* window = m_impl->LiveTree(tree);
    if (window == nullptr || info == nullptr) return nullptr;
    info->flags = TVHT_NOWHERE;
    info->hItem = nullptr;
    // Points left of, right of or above the tree hit nothing. No lower edge is checked; rows past
    // the last entry simply find no item.
    if (info->pt.x < 0 || info->pt.x >= WidthInPixels(*window) || info->pt.y < 0) return nullptr;
    // Rows are counted from the top in display order. For example, with rows of 36 pixels, y = 80
    // gives row 2, two visible steps after the first entry.
    int row = info->pt.y / m_impl->m_rowHeight;
    TreeItem* item = window->tree->first;
    for (int at = 0; item != nullptr && at < row; ++at) item = Impl::NextVisible(item);
    if (item == nullptr) return nullptr;
    info->flags = TVHT_ONITEM;
    info->hItem = item;
    return item;
}

// Zero or negative heights are ignored, which keeps the division in hit-testing valid.
void HeadlessBackend::SetTreeRowHeight(int pixels) {
    if (pixels > 0) m_impl->m_rowHeight = pixels;
}

// This is a test hook: it runs on any thread, sends no notification, and ignores dead entries. The
// handle is cast directly, so it must be one this backend handed out.
void HeadlessBackend::ExpandTreeItem(HTREEITEM item, bool expanded) {
    if (item == nullptr || IsTreeSentinel(item)) return;
    auto* at = static_cast<TreeItem*>(item);
    if (at->alive) at->expanded = expanded;
}

}  // namespace headless
