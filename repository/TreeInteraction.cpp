// SPDX-License-Identifier: Apache-2.0
// What a person does in the tree: choosing an entry with a click or with the keys (its
// text becomes the selection the view and delete commands act on), renaming an entry in place (the tree only; the token
// is never touched), and dragging an entry (its image follows the cursor and the entry
// under it is highlighted; the drop selects it). The notification codes are compared
// one after another; the sender is not examined, the tree being the only control that
// notifies.
#include <cstring>

#include "repository/Repository.h"
#include "session/ClientSession.h"

namespace {

constexpr int CLICK_TEXT_SIZE = 256;
constexpr int RENAME_TEXT_SIZE = 256;

// How many top-level entries above `item` show the same text: which of the certificates
// of that name the entry stands for, the tree listing them in the library's order. An
// entry under another counts as the first.
int OrdinalAmongSameText(HTREEITEM item, const char* text) {
    ClientSession& s = Session();
    int ordinal = 0;
    for (HTREEITEM top = TreeView_GetNextItem(s.hTree, nullptr, TVGN_ROOT); top != nullptr;
         top = TreeView_GetNextItem(s.hTree, top, TVGN_NEXT)) {
        if (top == item) return ordinal;
        char other[CLICK_TEXT_SIZE] = {};
        TVITEMA query{};
        query.mask = TVIF_TEXT;
        query.hItem = top;
        query.pszText = other;
        query.cchTextMax = CLICK_TEXT_SIZE;
        if (TreeView_GetItem(s.hTree, &query) && std::strcmp(query.pszText, text) == 0) ++ordinal;
    }
    return 0;
}

void ChooseEntry() {
    ClientSession& s = Session();
    s.currentItem = TreeView_GetNextItem(s.hTree, nullptr, TVGN_CARET);
    if (s.currentItem == nullptr) return;
    TreeView_EnsureVisible(s.hTree, s.currentItem);
    TreeView_Select(s.hTree, s.currentItem, TVGN_CARET);
    char text[CLICK_TEXT_SIZE] = {};
    TVITEMA query{};
    query.mask = TVIF_TEXT;
    query.hItem = s.currentItem;
    query.pszText = text;
    query.cchTextMax = CLICK_TEXT_SIZE;
    if (!TreeView_GetItem(s.hTree, &query)) return;
    CopyText(s.selectedLabel, sizeof s.selectedLabel, query.pszText);
    s.selectedOrdinal = OrdinalAmongSameText(s.currentItem, query.pszText);
}

// The keys move the selection without the TVN_SINGLEEXPAND of a click, and the entry
// they land on is chosen as a click chooses it: view and delete act on the entry the
// person sees selected. A click is chosen by its TVN_SINGLEEXPAND, which follows.
void ChooseAfterKeys(const NMTREEVIEWA* info) {
    if (info->action == TVC_BYKEYBOARD) ChooseEntry();
}

void BeginRename() {
    ClientSession& s = Session();
    s.hLabelEdit = TreeView_GetEditControl(s.hTree);
}

// The entry that takes the edit box's text is the one last chosen, and a cancelled edit
// leaves it with that text all the same; the next rebuild shows the token's names again.
void EndRename() {
    ClientSession& s = Session();
    char text[RENAME_TEXT_SIZE] = {};
    GetWindowTextA(s.hLabelEdit, text, RENAME_TEXT_SIZE);
    if (s.currentItem == nullptr) return;
    TVITEMA change{};
    change.mask = TVIF_TEXT;
    change.hItem = s.currentItem;
    change.pszText = text;
    change.cchTextMax = RENAME_TEXT_SIZE;
    TreeView_SetItem(s.hTree, &change);
}

void BeginDrag(const NMTREEVIEWA* info) {
    ClientSession& s = Session();
    s.dragImage = TreeView_CreateDragImage(s.hTree, info->itemNew.hItem);
    ImageList_BeginDrag(s.dragImage, 0, 0, 0);
    ImageList_DragEnter(s.hTree, info->ptDrag.x, info->ptDrag.y);
    ShowCursor(FALSE);
    SetCapture(s.hMainDlg);
    s.dragging = 1;
}

void ViewOnDoubleClick() {
    ClientSession& s = Session();
    KillTimer(s.hMainDlg, ID_PROBE_TIMER);
    if (s.selectedLabel[0] == '\0') {
        MessageBoxA(nullptr, "Por favor selecione um outro certificado e tente novamente.", "Erro",
                    MB_OK | MB_ICONERROR);
        return;
    }
    if (std::strcmp(s.selectedLabel, NO_CERTIFICATE_TEXT) == 0) return;
    SetStatusTextForView();
    auto* request = new ViewRequest{};
    CopyText(request->label, sizeof request->label, s.selectedLabel);
    request->ordinal = s.selectedOrdinal;
    if (!CreateThread(ViewCertificateThread, request)) {
        delete request;
        MessageBoxA(nullptr, "CreateThread failed.", "main", MB_OK);
    }
}

}  // namespace

void OnTreeNotify(const NMHDR* header) {
    if (header == nullptr) return;
    int code = header->code;
    if (code == NM_DBLCLK) {
        ViewOnDoubleClick();
    } else if (code == TVN_BEGINDRAGA) {
        BeginDrag(reinterpret_cast<const NMTREEVIEWA*>(header));
    } else if (code == TVN_SINGLEEXPAND) {
        ChooseEntry();
    } else if (code == TVN_BEGINLABELEDITA) {
        BeginRename();
    } else if (code == TVN_ENDLABELEDITA) {
        EndRename();
    } else if (code == TVN_SELCHANGEDA) {
        ChooseAfterKeys(reinterpret_cast<const NMTREEVIEWA*>(header));
    }
}

// The offsets are applied to the main window's coordinates and handed on as they are.
void OnDragMouseMove(LPARAM position) {
    ClientSession& s = Session();
    if (!s.dragging) return;
    std::int16_t x = GET_X_LPARAM(position);
    std::int16_t y = GET_Y_LPARAM(position);
    ImageList_DragMove(x - 32, y - 25);
    s.dragPos = DragPosition{x, y};
    ImageList_DragShowNolock(FALSE);
    TVHITTESTINFO hitTest{};
    hitTest.pt.x = s.dragPos.x - 20;
    hitTest.pt.y = s.dragPos.y - 20;
    s.dragHitItem = TreeView_HitTest(s.hTree, &hitTest);
    if (s.dragHitItem != nullptr) TreeView_Select(s.hTree, s.dragHitItem, TVGN_DROPHILITE);
    ImageList_DragShowNolock(TRUE);
}

void OnDragButtonUp() {
    ClientSession& s = Session();
    if (!s.dragging) return;
    ImageList_DragLeave(s.hTree);
    ImageList_EndDrag();
    s.currentItem = TreeView_GetNextItem(s.hTree, nullptr, TVGN_DROPHILITE);
    TreeView_Select(s.hTree, s.currentItem, TVGN_CARET);
    TreeView_Select(s.hTree, nullptr, TVGN_DROPHILITE);
    ReleaseCapture();
    ShowCursor(TRUE);
    s.dragging = 0;
    ImageList_Destroy(s.dragImage);
    s.dragImage = nullptr;
}
