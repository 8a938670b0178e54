// SPDX-License-Identifier: Apache-2.0
// The tree control: item handles, tree operations and notifications.
#include "TreeControl.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>

#include <algorithm>

#include "Cp1252.h"
#include "DialogWindow.h"
#include "ImageList.h"
#include "TreeBranchStyle.h"
#include "TreeItemDelegate.h"
#include "platform/DialogTemplate.h"

namespace qtui {

// One item of the tree, with what the procedures read of it beside Qt's model.
class TreeItem final : public QTreeWidgetItem {
public:
    // Insert gives every item this type, and AsEntry checks it before casting, so an item of
    // another type reads as no item.
    static constexpr int kType = QTreeWidgetItem::UserType + 1;

    explicit TreeItem(std::uintptr_t key) : QTreeWidgetItem(kType), handle(key) {}

    // The key under which m_items finds the item; cast to HTREEITEM it is the handle the procedure
    // holds.
    const std::uintptr_t handle;
    std::string raw;  // the text as given, Windows-1252 bytes
    // Indexes into the image list; both stay 0 until a TVIF_IMAGE or TVIF_SELECTEDIMAGE field sets
    // them.
    int image = 0;
    int selectedImage = 0;
    // The next item under the same parent. Items are only ever inserted, and all removed
    // together, so the links Insert makes stay true.
    TreeItem* next = nullptr;
    // Whether the view shows its children, as the view's expanded and collapsed signals
    // tell it (this tree never calls expandAll or expandToDepth, which do not tell).
    bool expanded = false;
    // Mutable so RowOf can refresh it from a const item; it is only a guess, checked before each
    // use.
    mutable int rowHint = 0;  // its row among its siblings when last seen
};

namespace {

// An item's text is kept up to this many characters.
constexpr std::size_t kMaxItemText = 259;
// Icon side in pixels, used both for the view's icon size and for laying out the drag picture.
constexpr int kImageSize = 32;

// Handle values step like aligned addresses; the counter is shared by every tree, so a
// handle of one tree is never a handle of another.
constexpr std::uintptr_t kHandleStep = 16;
// The first handle is kHandleStep, so no handle is zero and a null HTREEITEM never names an item.
std::uintptr_t g_nextHandle = kHandleStep;

// Only strict ancestors count: an item is not its own ancestor, and a null item has none.
bool IsAncestor(const QTreeWidgetItem* ancestor, const QTreeWidgetItem* item) {
    for (const QTreeWidgetItem* p = item != nullptr ? item->parent() : nullptr; p != nullptr; p = p->parent()) {
        if (p == ancestor) return true;
    }
    return false;
}

// Every item the tree holds is made by Insert; anything else reads as no item.
TreeItem* AsEntry(QTreeWidgetItem* item) {
    return item != nullptr && item->type() == TreeItem::kType ? static_cast<TreeItem*>(item) : nullptr;
}

const TreeItem* AsEntry(const QTreeWidgetItem* item) {
    return item != nullptr && item->type() == TreeItem::kType ? static_cast<const TreeItem*>(item) : nullptr;
}

}  // namespace

// The template's CS_* flags are turned into view settings once here; m_style is kept because
// Insert and ApplyFields read the edit-labels and info-tip flags per item.
TreeControl::TreeControl(DialogWindow& dialog, WindowHandle* self, WindowHandle* editBox, unsigned style)
    : QTreeWidget(&dialog), m_dialog(&dialog), m_self(self), m_editBox(editBox), m_style(style) {
    setColumnCount(1);
    setHeaderHidden(true);
    setIconSize(QSize(kImageSize, kImageSize));
    setUniformRowHeights(true);
    // Without lines at root, top-level items show no expand box.
    setRootIsDecorated((style & CS_TV_LINESATROOT) != 0);
    setItemsExpandable(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus((style & CS_TV_FULLROWSELECT) != 0);
    setFrameShape((style & CS_BORDER) != 0 ? QFrame::StyledPanel : QFrame::NoFrame);
    setEditTriggers((style & CS_TV_EDITLABELS) != 0
                        ? (QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed)
                        : QAbstractItemView::NoEditTriggers);
    // Dragging starts the platform's own drag (TVN_BEGINDRAGA); nothing is dropped on the tree.
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    // Only the track-select style asks for move events while no button is held.
    setMouseTracking((style & CS_TV_TRACKSELECT) != 0);
    if ((style & CS_TV_HASLINES) != 0) {
        auto* branches = new TreeBranchStyle;
        branches->setParent(this);  // a widget does not own its style
        setStyle(branches);
    }
    // The delegate reports each new rename box back through OnEditorCreated and draws the drop
    // target apart from the selection.
    setItemDelegate(new TreeItemDelegate(*this));
    connect(this, &QTreeWidget::currentItemChanged, this, &TreeControl::OnCurrentItemChanged);
    connect(this, &QTreeWidget::itemSelectionChanged, this, &TreeControl::OnSelectionChanged);
    // These two handlers keep each item's expanded flag in step with the view, which is what lets
    // Below walk open branches without asking the view.
    connect(this, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* item) {
        if (TreeItem* entry = AsEntry(item)) entry->expanded = true;
    });
    connect(this, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* item) {
        if (TreeItem* entry = AsEntry(item)) entry->expanded = false;
    });
}

TreeControl::~TreeControl() = default;

// Null names no item; so does a handle missing from m_items, whether stale after DeleteAll or
// handed out by another tree.
TreeItem* TreeControl::EntryOf(HTREEITEM handle) const {
    if (handle == nullptr) return nullptr;
    auto it = m_items.find(reinterpret_cast<std::uintptr_t>(handle));
    return it != m_items.end() ? it->second : nullptr;
}

QTreeWidgetItem* TreeControl::ItemOf(HTREEITEM handle) const { return EntryOf(handle); }

// Items of any other type give a null handle.
HTREEITEM TreeControl::HandleOf(const QTreeWidgetItem* item) const {
    const TreeItem* entry = AsEntry(item);
    return entry != nullptr ? reinterpret_cast<HTREEITEM>(entry->handle) : nullptr;
}

// Tries the cached row first, which costs one lookup; only when siblings have moved does it fall
// back to Qt's linear search and store the result. Example: the hint says row 2, but an insert at
// row 0 pushed the item to row 3; child(2) is another item, so indexOfChild gives 3 and the hint
// becomes 3.
int TreeControl::RowOf(const TreeItem& item) const {
    QTreeWidgetItem* parent = item.parent();
    const QTreeWidgetItem* there = parent != nullptr ? parent->child(item.rowHint) : topLevelItem(item.rowHint);
    if (there == &item) return item.rowHint;
    auto* self = const_cast<TreeItem*>(&item);  // Qt's lookups take non-const items
    item.rowHint = parent != nullptr ? parent->indexOfChild(self) : indexOfTopLevelItem(self);
    return item.rowHint;
}

// A null parent means the top level; a row past the end gives null, which Insert relies on when
// appending.
QTreeWidgetItem* TreeControl::SiblingAt(QTreeWidgetItem* parent, int row) const {
    return parent != nullptr ? parent->child(row) : topLevelItem(row);
}

// Shown-row order: the first child if the item is open, otherwise the next sibling of the item or
// of its nearest ancestor that has one.
QTreeWidgetItem* TreeControl::Below(TreeItem& item) const {
    // An item inside a closed branch is not among the rows: the view answers for it.
    for (const TreeItem* p = AsEntry(item.parent()); p != nullptr; p = AsEntry(p->parent())) {
        // Any closed ancestor means the item is not in the shown rows, so the view's itemBelow
        // decides.
        if (!p->expanded) return itemBelow(&item);
    }
    // An open item with children has its first child directly below it.
    if (item.expanded && item.childCount() > 0) return item.child(0);
    // Climbing up, the first next link found is the row below. Example: C is the last child of B
    // and B's next is D, so D is returned; at the tree's last row nothing is found and the result
    // is null.
    for (const TreeItem* at = &item; at != nullptr; at = AsEntry(at->parent())) {
        if (at->next != nullptr) return at->next;
    }
    return nullptr;
}

// A parent handle that names no item fails with null; a null or TVI_ROOT parent puts the item at
// the top level.
HTREEITEM TreeControl::Insert(const TVINSERTSTRUCTA& insert) {
    QTreeWidgetItem* parent = nullptr;
    if (insert.hParent != nullptr && insert.hParent != TVI_ROOT) {
        parent = ItemOf(insert.hParent);
        if (parent == nullptr) return nullptr;
    }
    // By default the item goes to the end; any hInsertAfter other than TVI_FIRST that names no
    // sibling under this parent also appends.
    int index = parent != nullptr ? parent->childCount() : topLevelItemCount();
    if (insert.hInsertAfter == TVI_FIRST) {
        index = 0;
    } else if (const TreeItem* after = EntryOf(insert.hInsertAfter); after != nullptr && after->parent() == parent) {
        // Example: after the sibling at row 2, the new item goes to row 3.
        index = RowOf(*after) + 1;
    }

    // The neighbours are read before inserting, so before is the item at index-1 and after is the
    // one the new item will push down; the new item is spliced into the next links between them.
    // Example: rows A, B, C with index 1 give A->next = new and new->next = B.
    TreeItem* before = index > 0 ? AsEntry(SiblingAt(parent, index - 1)) : nullptr;
    TreeItem* after = AsEntry(SiblingAt(parent, index));
    // Handles come from the counter shared by all trees and are never reused: 16, 32, 48 and so
    // on.
    const std::uintptr_t key = g_nextHandle;
    g_nextHandle += kHandleStep;
    auto* item = new TreeItem(key);
    // Every item can be dragged, to match the drag-only view; items are editable only under the
    // edit-labels style.
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
    if ((m_style & CS_TV_EDITLABELS) != 0) flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    // The fields are applied before the item joins the view; the new item has no icon yet, so
    // ApplyFields always builds one.
    ApplyFields(*item, insert.item);
    // The hint is exact at insertion; RowOf corrects it after later inserts have shifted it.
    item->rowHint = index;
    item->next = after;
    if (before != nullptr) before->next = item;
    // The map only points at the item; once inserted, the view owns it, and clear() in DeleteAll
    // frees it.
    m_items.emplace(key, item);
    if (parent != nullptr) {
        parent->insertChild(index, item);
    } else {
        insertTopLevelItem(index, item);
    }
    return reinterpret_cast<HTREEITEM>(key);
}

// Only the fields named in the mask change; the others keep their values.
void TreeControl::ApplyFields(TreeItem& item, const TVITEMA& fields) {
    if ((fields.mask & TVIF_TEXT) != 0) {
        // A null text pointer clears the text.
        item.raw = fields.pszText != nullptr ? std::string(fields.pszText) : std::string();
        // The cut is made in bytes before conversion, so the shown text, the tooltip and later
        // reads through Get all agree.
        if (item.raw.size() > kMaxItemText) item.raw.resize(kMaxItemText);
        const QString text = FromCp1252(item.raw.data(), item.raw.size());
        item.setText(0, text);
        if ((m_style & CS_TV_INFOTIP) != 0) item.setToolTip(0, text);
    }
    if ((fields.mask & TVIF_IMAGE) != 0) item.image = fields.iImage;
    if ((fields.mask & TVIF_SELECTEDIMAGE) != 0) item.selectedImage = fields.iSelectedImage;
    // The icon is rebuilt when an image index changes, or when the item has none yet, which is
    // always the case on insert.
    if ((fields.mask & (TVIF_IMAGE | TVIF_SELECTEDIMAGE)) != 0 || item.icon(0).isNull()) UpdateIcon(item);
}

// Without an image list the icon is cleared. Otherwise the normal and selected pictures form one
// icon, and an index with no picture is left out of it.
void TreeControl::UpdateIcon(TreeItem& item) const {
    if (m_images == nullptr) {
        item.setIcon(0, QIcon());
        return;
    }
    QIcon icon;
    const QPixmap normal = m_images->Image(item.image);
    const QPixmap selected = m_images->Image(item.selectedImage);
    if (!normal.isNull()) icon.addPixmap(normal, QIcon::Normal);
    if (!selected.isNull()) icon.addPixmap(selected, QIcon::Selected);
    item.setIcon(0, icon);
}

// Single selection holds at most one item; with none selected the caret is null.
HTREEITEM TreeControl::Caret() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? nullptr : HandleOf(selected.first());
}

// A stored highlight whose item is gone, for example after DeleteAll, reads as none.
HTREEITEM TreeControl::DropHighlight() const { return ItemOf(m_dropHighlight) != nullptr ? m_dropHighlight : nullptr; }

bool TreeControl::IsDropHighlight(const QModelIndex& index) const {
    const QTreeWidgetItem* highlighted = ItemOf(m_dropHighlight);
    return highlighted != nullptr && itemFromIndex(index) == highlighted;
}

// Unknown flags and stale handles give null.
HTREEITEM TreeControl::Next(HTREEITEM handle, UINT flag) const {
    switch (flag) {
        case TVGN_ROOT:
            return HandleOf(topLevelItem(0));
        case TVGN_CHILD: {
            // A null or TVI_ROOT handle asks for the first top-level item.
            if (handle == nullptr || handle == TVI_ROOT) return HandleOf(topLevelItem(0));
            const QTreeWidgetItem* item = ItemOf(handle);
            return item != nullptr ? HandleOf(item->child(0)) : nullptr;
        }
        case TVGN_NEXT: {
            const TreeItem* item = EntryOf(handle);
            // Follows the sibling link rather than asking the model, so each step costs the same
            // in any tree.
            return item != nullptr ? HandleOf(item->next) : nullptr;
        }
        case TVGN_FIRSTVISIBLE: {
            // The row at the viewport's top-left corner, falling back to the first top-level item
            // when no row is there.
            QTreeWidgetItem* top = itemAt(QPoint(0, 0));
            return HandleOf(top != nullptr ? top : topLevelItem(0));
        }
        case TVGN_NEXTVISIBLE: {
            TreeItem* item = EntryOf(handle);
            return item != nullptr ? HandleOf(Below(*item)) : nullptr;
        }
        case TVGN_LASTVISIBLE: {
            // Descends from the last top-level item through open branches to each one's last
            // child; in an empty tree topLevelItem(-1) is null, so the result is null.
            QTreeWidgetItem* last = topLevelItem(topLevelItemCount() - 1);
            while (last != nullptr && last->isExpanded() && last->childCount() > 0)
                last = last->child(last->childCount() - 1);
            return HandleOf(last);
        }
        case TVGN_CARET:
            return Caret();
        case TVGN_DROPHILITE:
            return DropHighlight();
        default:
            return nullptr;
    }
}

// A stale handle fails with false and leaves fields untouched.
bool TreeControl::Get(TVITEMA& fields) {
    const TreeItem* item = EntryOf(fields.hItem);
    if (item == nullptr) return false;
    if ((fields.mask & TVIF_TEXT) != 0) {
        if (fields.pszText != nullptr && fields.cchTextMax > 0) {
            // The text is copied into the caller's buffer, with cchTextMax given as the buffer's
            // size.
            CopyText(item->raw, fields.pszText, fields.cchTextMax);
        } else {
            // No buffer: the reader is pointed at the tree's own copy.
            m_textCopy = item->raw;
            // The pointer may be invalidated by the next such read, which overwrites m_textCopy.
            fields.pszText = m_textCopy.data();
        }
    }
    if ((fields.mask & TVIF_IMAGE) != 0) fields.iImage = item->image;
    if ((fields.mask & TVIF_SELECTEDIMAGE) != 0) fields.iSelectedImage = item->selectedImage;
    return true;
}

bool TreeControl::Set(const TVITEMA& fields) {
    TreeItem* item = EntryOf(fields.hItem);
    if (item == nullptr) return false;
    ApplyFields(*item, fields);
    return true;
}

// A non-null handle that names no item fails; a null one is accepted, and for TVGN_CARET it clears
// the selection.
bool TreeControl::Select(HTREEITEM handle, UINT flag) {
    QTreeWidgetItem* item = ItemOf(handle);
    if (handle != nullptr && item == nullptr) return false;
    switch (flag) {
        case TVGN_CARET: {
            // Marking the change as made in code means OnSelectionChanged sends no TVN_SELCHANGEDA
            // and single expand neither opens nor closes branches.
            QScopedValueRollback<bool> inCode(m_selectingInCode, true);
            if (item == nullptr) {
                clearSelection();
                setCurrentItem(nullptr);
                return true;
            }
            setCurrentItem(item);
            scrollToItem(item);
            return true;
        }
        case TVGN_DROPHILITE:
            // Any handle is stored, and null clears the highlight; repainting the viewport lets
            // the delegate draw the new target.
            m_dropHighlight = handle;
            viewport()->update();
            return true;
        case TVGN_FIRSTVISIBLE:
            if (item == nullptr) return false;
            scrollToItem(item, QAbstractItemView::PositionAtTop);
            return true;
        default:
            return false;
    }
}

bool TreeControl::EnsureVisible(HTREEITEM handle) {
    QTreeWidgetItem* item = ItemOf(handle);
    if (item == nullptr) return false;
    scrollToItem(item);
    return true;
}

void TreeControl::DeleteAll() {
    // A rename in progress ends with its item, as a cancelled one.
    if (m_editor != nullptr && m_editItem != nullptr) closeEditor(m_editor, QAbstractItemDelegate::RevertModelCache);
    // Clearing fires selection signals; this flag keeps them from reaching the procedure.
    QScopedValueRollback<bool> inCode(m_selectingInCode, true);
    // Emptying the map first makes every handle stale at once; clear() then frees the items.
    m_items.clear();
    m_dropHighlight = nullptr;
    m_pressed = nullptr;
    m_editItem = nullptr;
    clear();
    // Reset after clear(), because OnSelectionChanged may have stored a caret while the items were
    // being removed.
    m_selection = nullptr;
}

// Only two answers are given: any point within an item's row gives TVHT_ONITEM, and anything else
// gives TVHT_NOWHERE.
HTREEITEM TreeControl::HitTest(TVHITTESTINFO& info) const {
    QTreeWidgetItem* item = itemAt(QPoint(info.pt.x, info.pt.y));
    info.hItem = HandleOf(item);
    info.flags = item != nullptr ? TVHT_ONITEM : TVHT_NOWHERE;
    return info.hItem;
}

// The image comes first, then the text: width = 32 + 4 + text advance + 4, so text 100 pixels wide
// gives 140. The height is the larger of 32 and the line height, and the image is centred in it.
QPixmap TreeControl::DragPixmap(HTREEITEM handle) const {
    const TreeItem* item = EntryOf(handle);
    if (item == nullptr) return {};
    const QPixmap image = m_images != nullptr ? m_images->Image(item->image) : QPixmap();
    const QString text = item->text(0);
    const QFontMetrics metrics = fontMetrics();
    constexpr int kGap = 4;
    const int width = kImageSize + kGap + metrics.horizontalAdvance(text) + kGap;
    const int height = std::max(kImageSize, metrics.height());
    QPixmap pixmap(width, height);
    pixmap.fill(palette().color(QPalette::Base));
    QPainter painter(&pixmap);
    if (!image.isNull()) painter.drawPixmap(0, (height - kImageSize) / 2, image);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QRect(kImageSize + kGap, 0, width - kImageSize - kGap, height), Qt::AlignLeft | Qt::AlignVCenter,
                     text);
    return pixmap;
}

// Both the editor and its item must be set, and closeEditor clears the item, so a closing rename
// no longer reports the box.
WindowHandle* TreeControl::EditBox() const {
    return m_editor != nullptr && m_editItem != nullptr ? m_editBox : nullptr;
}

void TreeControl::LayOutNow() { executeDelayedItemsLayout(); }

// Returns the previous list and rebuilds every item's icon from the new one, or clears it when the
// new one is null; the tree never deletes either list.
ImageList* TreeControl::SetImageList(ImageList* list) {
    ImageList* previous = m_images;
    m_images = list;
    RefreshIcons();
    return previous;
}

void TreeControl::RefreshIcons() {
    for (auto& [key, item] : m_items) UpdateIcon(*item);
}

// Records the editor and its item so that closeEditor can recognise this rename, attaches the
// handle that stands for the box, and shows the item's current text.
void TreeControl::OnEditorCreated(QLineEdit* editor, const QModelIndex& index) {
    const QTreeWidgetItem* item = itemFromIndex(index);
    m_editor = editor;
    m_editItem = HandleOf(item);
    m_editBox->Attach(editor, m_dialog);
    editor->setText(item != nullptr ? item->text(0) : QString());
    const TreeItem* entry = AsEntry(item);
    std::string raw = entry != nullptr ? entry->raw : std::string();
    NMTVDISPINFOA info{};
    info.item.mask = TVIF_TEXT;
    info.item.hItem = m_editItem;
    // The procedure gets a pointer into a local copy, which is valid only during the notification.
    info.item.pszText = raw.data();
    info.item.cchTextMax = static_cast<int>(raw.size() + 1);
    Notify(info.hdr, TVN_BEGINLABELEDITA);
}

void TreeControl::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // Editors that do not belong to this rename, and a call arriving while the notification is
    // being sent, go straight to Qt.
    if (m_closingEditor || editor == nullptr || editor != m_editor || m_editItem == nullptr) {
        QTreeWidget::closeEditor(editor, hint);
        return;
    }
    m_closingEditor = true;
    // The procedure reads the box's text during the notification (Escape included) and
    // sets the item's text itself: the tree never applies it.
    const bool cancelled = hint == QAbstractItemDelegate::RevertModelCache;
    std::string typed = ToCp1252(m_editor->text());
    NMTVDISPINFOA info{};
    info.item.mask = TVIF_TEXT;
    info.item.hItem = m_editItem;
    // On a cancel the notification carries no text pointer and a length of zero.
    info.item.pszText = cancelled ? nullptr : typed.data();
    info.item.cchTextMax = cancelled ? 0 : static_cast<int>(typed.size() + 1);
    Notify(info.hdr, TVN_ENDLABELEDITA);
    // Cleared before Qt closes the editor, so from here on EditBox reports no rename.
    m_editItem = nullptr;
    m_editBox->Attach(nullptr, m_dialog);
    m_closingEditor = false;
    QTreeWidget::closeEditor(editor, hint);
}

void TreeControl::mousePressEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    QTreeWidgetItem* hit = itemAt(position);
    // Only a left press records an item for a later drag or single-click notification.
    m_pressed = event->button() == Qt::LeftButton ? HandleOf(hit) : nullptr;
    m_pressPosition = position;
    // The caret before the press is kept so it can be reported as the old item.
    const HTREEITEM before = Caret();
    {
        // While Qt handles the press, any selection change counts as made by the mouse; the
        // rollback then restores the previous action.
        QScopedValueRollback<UINT> action(m_personAction, TVC_BYMOUSE);
        QTreeWidget::mousePressEvent(event);
    }
    const QTreeWidgetItem* item = ItemOf(m_pressed);
    if (item == nullptr || !item->isSelected()) return;
    // Sent after Qt has moved the selection, and only when the pressed item ended up selected.
    NotifyTreeView(TVN_SINGLEEXPAND, before, m_pressed, position);
}

void TreeControl::keyPressEvent(QKeyEvent* event) {
    QScopedValueRollback<UINT> action(m_personAction, TVC_BYKEYBOARD);
    QTreeWidget::keyPressEvent(event);
}

// Reported after Qt's own handling, for the left button only, with a bare header.
void TreeControl::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidget::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton) return;
    NMHDR header{};
    Notify(header, NM_DBLCLK);
}

void TreeControl::startDrag(Qt::DropActions /*supportedActions*/) {
    // No Qt drag: the procedure runs the drag itself (capture, drag image, hit tests).
    if (ItemOf(m_pressed) == nullptr) return;
    // The press position recorded earlier is sent, not the point where the drag threshold was
    // passed.
    NotifyTreeView(TVN_BEGINDRAGA, nullptr, m_pressed, m_pressPosition);
}

void TreeControl::OnCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    if (m_selectingInCode || (m_style & CS_TV_SINGLEEXPAND) == 0) return;
    // Single expand: the chosen item opens, the one left closes (unless it holds the new
    // one). Done after the event that changed the selection, so the rows under the mouse
    // do not move while the press is still being handled.
    const HTREEITEM opened = HandleOf(current);
    // previous is left open when it is an ancestor of current, so choosing a child keeps its
    // branch open: going from A to A's child B opens only B.
    const HTREEITEM closed =
        previous != nullptr && previous != current && !IsAncestor(previous, current) ? HandleOf(previous) : nullptr;
    QMetaObject::invokeMethod(
        this,
        [this, opened, closed] {
            // Handles are captured rather than items, so an item deleted before this queued call
            // runs is simply skipped.
            if (QTreeWidgetItem* item = ItemOf(closed)) item->setExpanded(false);
            if (QTreeWidgetItem* item = ItemOf(opened)) item->setExpanded(true);
        },
        Qt::QueuedConnection);
}

// A selection the person moved, by a click or a key, is told to the procedure; one made
// in code, or by Qt on its own, is only remembered.
void TreeControl::OnSelectionChanged() {
    const HTREEITEM previous = m_selection;
    // m_selection is updated even when nothing is sent, so the next change that is reported names
    // the right old item.
    m_selection = Caret();
    if (m_selectingInCode || m_personAction == TVC_UNKNOWN) return;
    // A cleared or unchanged selection is not reported.
    if (m_selection == nullptr || m_selection == previous) return;
    NotifyTreeView(TVN_SELCHANGEDA, previous, m_selection, QPoint(), m_personAction);
}

void TreeControl::Notify(NMHDR& header, int code) {
    header.hwndFrom = m_self;
    header.idFrom = static_cast<UINT_PTR>(m_self->Id());
    header.code = code;
    // The header carries this control's handle and id; when the dialog is gone, the QPointer is
    // null and nothing is sent.
    if (m_dialog != nullptr) m_dialog->Send(WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

void TreeControl::NotifyTreeView(int code, HTREEITEM oldItem, HTREEITEM newItem, QPoint point, UINT action) {
    NMTREEVIEWA info{};
    info.action = action;
    info.itemOld.hItem = oldItem;
    info.itemNew.hItem = newItem;
    // The new item's images are filled in only when its handle is live; the old item carries only
    // its handle.
    if (const TreeItem* item = EntryOf(newItem)) {
        info.itemNew.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        info.itemNew.iImage = item->image;
        info.itemNew.iSelectedImage = item->selectedImage;
    }
    info.ptDrag = POINT{point.x(), point.y()};
    Notify(info.hdr, code);
}

}  // namespace qtui
