// SPDX-License-Identifier: Apache-2.0
// The tree control of a template window: a QTreeWidget addressed by item handles, with
// the tree notifications a dialog procedure expects (selection moved by a click or the
// keys, single click, double click, rename in place, drag start), a drop highlight and
// the image list's pictures as icons.
//
// Item handles are serial numbers disguised as HTREEITEM, never dereferenced and never
// reused: a handle kept past DeleteAll (or from another tree) finds no item and every call
// taking it fails instead of touching freed memory.
//
// A procedure walks the tree an item at a time (the rebuild looks for a key's
// certificate from the top, for every key), so each step costs the same whatever the
// tree holds: the handle, the text as given and the images live in the item itself,
// found from a handle by one hash lookup, and each item links to its next sibling and
// knows whether its branch is open, so the next item is found without asking the view
// to lay out its rows or the model for an item's row.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QTreeWidget>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "WindowHandle.h"
#include "platform/Platform.h"

class QLineEdit;

namespace qtui {

class DialogWindow;
class ImageList;
class TreeItem;

class TreeControl final : public QTreeWidget {
    Q_OBJECT

public:
    // style: the template's CS_* flags; editBox: the handle that stands for the rename box.
    TreeControl(DialogWindow& dialog, WindowHandle* self, WindowHandle* editBox, unsigned style);
    ~TreeControl() override;

    HTREEITEM Insert(const TVINSERTSTRUCTA& insert);
    HTREEITEM Next(HTREEITEM item, UINT flag) const;
    bool Get(TVITEMA& item);
    bool Set(const TVITEMA& item);
    bool Select(HTREEITEM item, UINT flag);
    bool EnsureVisible(HTREEITEM item);
    void DeleteAll();
    HTREEITEM HitTest(TVHITTESTINFO& info) const;  // info.pt in viewport coordinates
    // The picture a drag shows: the item's image and text; null for a stale handle.
    QPixmap DragPixmap(HTREEITEM item) const;
    // The rename box while a rename is in progress, else nullptr.
    WindowHandle* EditBox() const;

    // Lays out the items inserted since the last paint now, so the next paint shows them.
    void LayOutNow();

    ImageList* SetImageList(ImageList* list);
    ImageList* Images() const { return m_images; }
    void RefreshIcons();

    QTreeWidgetItem* ItemOf(HTREEITEM handle) const;
    HTREEITEM HandleOf(const QTreeWidgetItem* item) const;
    HTREEITEM DropHighlight() const;
    bool IsDropHighlight(const QModelIndex& index) const;

    // Called by the delegate when it has made the rename box.
    void OnEditorCreated(QLineEdit* editor, const QModelIndex& index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

protected slots:
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void Notify(NMHDR& header, int code);
    void NotifyTreeView(int code, HTREEITEM oldItem, HTREEITEM newItem, QPoint point, UINT action = TVC_UNKNOWN);
    void ApplyFields(TreeItem& item, const TVITEMA& fields);
    void UpdateIcon(TreeItem& item) const;
    [[nodiscard]] TreeItem* EntryOf(HTREEITEM handle) const;
    // The item's row among its siblings (top-level items: among the top level).
    [[nodiscard]] int RowOf(const TreeItem& item) const;
    [[nodiscard]] QTreeWidgetItem* SiblingAt(QTreeWidgetItem* parent, int row) const;
    // The item below in the rows shown, as the view would lay them out.
    [[nodiscard]] QTreeWidgetItem* Below(TreeItem& item) const;
    void OnCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void OnSelectionChanged();
    HTREEITEM Caret() const;

    QPointer<DialogWindow> m_dialog;
    WindowHandle* m_self;
    WindowHandle* m_editBox;
    unsigned m_style;
    ImageList* m_images = nullptr;
    std::unordered_map<std::uintptr_t, TreeItem*> m_items;
    HTREEITEM m_dropHighlight = nullptr;
    HTREEITEM m_pressed = nullptr;
    QPoint m_pressPosition;
    QPointer<QLineEdit> m_editor;
    HTREEITEM m_editItem = nullptr;
    bool m_closingEditor = false;
    bool m_selectingInCode = false;
    UINT m_personAction = TVC_UNKNOWN;  // while a click or a key is handled: what moves the selection
    HTREEITEM m_selection = nullptr;    // the selection last seen
    std::string m_textCopy;             // what a read without a buffer points at
};

}  // namespace qtui
