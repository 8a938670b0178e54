// SPDX-License-Identifier: Apache-2.0
#include "tests/support/TreeEntryClick.h"

// Asks the backend for rows 0, 1, 2… until it returns null, reads each row's text and clicks the
// first exact match, returning true; no match gives false.
bool ClickTreeEntry(headless::HeadlessBackend& ui, HWND tree, const std::string& text) {
    for (int row = 0;; ++row) {
        const HTREEITEM item = ui.TreeItemAt(tree, row);
        if (item == nullptr) return false;
        char buffer[256] = {};
        TVITEMA query{};
        query.mask = TVIF_TEXT;
        query.hItem = item;
        query.pszText = buffer;
        // Entry text longer than 255 characters is cut to fit, so it never matches.
        query.cchTextMax = sizeof buffer;
        if (TreeView_GetItem(tree, &query) && text == query.pszText) {
            ui.ClickTreeItem(tree, item);
            return true;
        }
    }
}
