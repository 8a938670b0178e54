// SPDX-License-Identifier: Apache-2.0
// What a person does to a tree view in the headless backend: a click on an entry, a key
// that moves the selection, a double click, an in-place rename with its edit box, and
// the start of a drag. Each reaches the dialog procedure as WM_NOTIFY with the
// notification the tree would send.
#include <vector>

#include "platform/headless/HeadlessImpl.h"

namespace headless {

namespace {

// Fills the common header with the tree's handle and control id, as each tree notification begins.
NMHDR Header(Window* tree, int code) {
    NMHDR header;
    header.hwndFrom = tree;
    header.idFrom = static_cast<UINT_PTR>(tree->id);
    header.code = code;
    return header;
}

// The tree a person can act on: enabled, in a usable dialog.
Window* UsableTree(HeadlessBackend::Impl& impl, HWND tree) {
    Window* window = impl.LiveTree(tree);
    return HeadlessBackend::Impl::Effective(window) ? window : nullptr;
}

// Steps up in display order: to the previous sibling's deepest visible last descendant, or to the
// parent for a first child. For example, with A expanded over A1 and A2 and B after A, B's
// previous is A2. The first top-level entry gives null.
TreeItem* PreviousVisible(const TreeItem* item) {
    if (item->prev == nullptr) return item->parent;
    TreeItem* at = item->prev;
    while (at->expanded && at->lastChild != nullptr) at = at->lastChild;
    return at;
}

// Up and Down with no caret go to the first entry. Up from the first top-level entry and End on an
// empty tree give null, so the selection stays.
TreeItem* KeyTarget(const TreeModel& model, HeadlessBackend::TreeKey key) {
    using Key = HeadlessBackend::TreeKey;
    const TreeItem* caret = model.caret;
    switch (key) {
        case Key::Up:
            return caret != nullptr ? PreviousVisible(caret) : model.first;
        case Key::Down:
            return caret != nullptr ? HeadlessBackend::Impl::NextVisible(caret) : model.first;
        case Key::Home:
            return model.first;
        case Key::End:
            return HeadlessBackend::Impl::LastVisible(model);
    }
    // Reached only by a key value outside the four handled, which moves nothing.
    return nullptr;
}

// The selection moves to `to` and the procedure hears of it (nothing when it was there).
void MoveSelection(HeadlessBackend::Impl& impl, Window* tree, TreeItem* to, UINT action) {
    TreeItem* from = tree->tree->caret;
    if (to == from) return;
    tree->tree->caret = to;
    // A selection change gives the tree the focus, as a real click or key would.
    impl.m_focus = tree;
    NMTREEVIEWA notification;
    notification.hdr = Header(tree, TVN_SELCHANGEDA);
    notification.action = action;
    notification.itemOld.hItem = from;
    notification.itemNew.hItem = to;
    // The notification lives on this stack frame and is valid only while Deliver runs.
    impl.Deliver(tree->dialog, WM_NOTIFY, static_cast<WPARAM>(tree->id), reinterpret_cast<LPARAM>(&notification));
}

}  // namespace

// Works only on a tree a person could reach; a disabled tree or one in an unusable dialog ignores
// the key.
void HeadlessBackend::PressTreeKey(HWND tree, TreeKey key) {
    Window* window = UsableTree(*m_impl, tree);
    if (window == nullptr) return;
    TreeItem* to = KeyTarget(*window->tree, key);
    if (to != nullptr) MoveSelection(*m_impl, window, to, TVC_BYKEYBOARD);
}

void HeadlessBackend::ClickTreeItem(HWND tree, HTREEITEM item) {
    Window* window = UsableTree(*m_impl, tree);
    if (window == nullptr) return;
    TreeItem* at = m_impl->LiveItem(window, item);
    if (at == nullptr) return;
    MoveSelection(*m_impl, window, at, TVC_BYMOUSE);
    // The procedure may have destroyed the tree or deleted the entry while hearing of the
    // selection change, so both are checked again before the next notification.
    if (!window->alive || m_impl->LiveItem(window, item) == nullptr) return;
    // The clicked entry is the caret again even if the procedure moved the selection elsewhere.
    window->tree->caret = at;
    m_impl->m_focus = window;
    NMTREEVIEWA notification;
    notification.hdr = Header(window, TVN_SINGLEEXPAND);
    notification.itemNew.hItem = at;
    m_impl->Deliver(window->dialog, WM_NOTIFY, static_cast<WPARAM>(window->id),
                    reinterpret_cast<LPARAM>(&notification));
}

void HeadlessBackend::DoubleClickTree(HWND tree) {
    Window* window = UsableTree(*m_impl, tree);
    if (window == nullptr) return;
    // The double click carries only the header and no entry.
    NMHDR notification = Header(window, NM_DBLCLK);
    m_impl->Deliver(window->dialog, WM_NOTIFY, static_cast<WPARAM>(window->id),
                    reinterpret_cast<LPARAM>(&notification));
}

// A rename needs the edit-labels style and no rename already in progress; otherwise the call does
// nothing.
void HeadlessBackend::BeginRename(HWND tree, HTREEITEM item) {
    Window* window = UsableTree(*m_impl, tree);
    if (window == nullptr || (window->style & CS_TV_EDITLABELS) == 0) return;
    TreeItem* at = m_impl->LiveItem(window, item);
    if (at == nullptr || window->tree->editBox != nullptr) return;

    // The edit box exists while the procedure hears of the rename, as the tree's does.
    Window* editBox = m_impl->m_windows.Acquire();
    editBox->kind = Window::Kind::LabelEdit;
    editBox->alive = true;
    editBox->dialog = window->dialog;
    editBox->text = at->text;
    window->tree->editBox = editBox;
    window->tree->renaming = at;

    // The procedure gets a writable, NUL-terminated copy; changes it makes to the buffer are not
    // taken back.
    std::vector<char> text(at->text.begin(), at->text.end());
    text.push_back('\0');
    NMTVDISPINFOA notification;
    notification.hdr = Header(window, TVN_BEGINLABELEDITA);
    notification.item.mask = TVIF_TEXT;
    notification.item.hItem = at;
    notification.item.pszText = text.data();
    notification.item.cchTextMax = static_cast<int>(text.size());
    INT_PTR refused = m_impl->Deliver(window->dialog, WM_NOTIFY, static_cast<WPARAM>(window->id),
                                      reinterpret_cast<LPARAM>(&notification));
    // A nonzero answer refuses the rename, and the box is then released. If the procedure already
    // ended or replaced the rename, the current box is left alone.
    if (refused == FALSE || window->tree->editBox != editBox) return;
    window->tree->editBox = nullptr;
    window->tree->renaming = nullptr;
    m_impl->ReleaseWindow(editBox);
}

void HeadlessBackend::EndRename(HWND tree, const std::string& typed, bool cancelled) {
    // LiveTree rather than UsableTree is used so that a rename can be finished even after its
    // dialog became disabled. Ending a rename that never began fails the test.
    Window* window = m_impl->LiveTree(tree);
    if (window == nullptr || window->tree->editBox == nullptr) {
        ReportScriptFailure("EndRename without a rename in progress");
        return;
    }
    Window* editBox = window->tree->editBox;
    TreeItem* at = window->tree->renaming;
    // The box shows the typed text while the procedure hears of the end, so reading the edit
    // control finds it.
    editBox->text = typed;

    std::vector<char> text(typed.begin(), typed.end());
    text.push_back('\0');
    NMTVDISPINFOA notification;
    notification.hdr = Header(window, TVN_ENDLABELEDITA);
    notification.item.mask = TVIF_TEXT;
    notification.item.hItem = at;
    // A cancelled rename sends a null text, as the tree does.
    notification.item.pszText = cancelled ? nullptr : text.data();
    notification.item.cchTextMax = cancelled ? 0 : static_cast<int>(text.size());
    INT_PTR accepted = m_impl->Deliver(window->dialog, WM_NOTIFY, static_cast<WPARAM>(window->id),
                                       reinterpret_cast<LPARAM>(&notification));
    // The tree takes the typed text itself only when the procedure accepts it.
    if (!cancelled && accepted != FALSE && at != nullptr && at->alive && at->tree == window) {
        TVITEMA change;
        change.mask = TVIF_TEXT;
        change.hItem = at;
        change.pszText = text.data();
        // Going through TreeView_SetItem applies the same 259-character limit as any other text
        // change.
        TreeView_SetItem(window, &change);
    }
    // The rename state is cleared only if the tree still lives and its box was not replaced during
    // the notification.
    if (window->alive && window->tree->editBox == editBox) {
        window->tree->editBox = nullptr;
        window->tree->renaming = nullptr;
    }
    if (m_impl->m_focus == editBox) m_impl->m_focus = window;
    // The box is released in every case, so its handle becomes dead after the rename ends.
    m_impl->ReleaseWindow(editBox);
}

void HeadlessBackend::BeginDrag(HWND tree, HTREEITEM item, POINT at) {
    Window* window = UsableTree(*m_impl, tree);
    if (window == nullptr) return;
    // Only the procedure is told of the drag. Any drag image, capture or drop highlight comes from
    // its own calls to other services, and ptDrag is the point the test gave.
    TreeItem* dragged = m_impl->LiveItem(window, item);
    if (dragged == nullptr) return;
    NMTREEVIEWA notification;
    notification.hdr = Header(window, TVN_BEGINDRAGA);
    notification.itemNew.hItem = dragged;
    notification.itemNew.mask = TVIF_TEXT;
    notification.ptDrag = at;
    m_impl->Deliver(window->dialog, WM_NOTIFY, static_cast<WPARAM>(window->id),
                    reinterpret_cast<LPARAM>(&notification));
}

}  // namespace headless
