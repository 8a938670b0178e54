// SPDX-License-Identifier: Apache-2.0
// The tree's item delegate.
#include "TreeItemDelegate.h"

#include <QLineEdit>
#include <QPainter>

#include "TreeControl.h"

namespace qtui {

TreeItemDelegate::TreeItemDelegate(TreeControl& tree) : QStyledItemDelegate(&tree), m_tree(tree) {}

QWidget* TreeItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) m_tree.OnEditorCreated(edit, index);
    return editor;
}

void TreeItemDelegate::setModelData(QWidget* /*editor*/, QAbstractItemModel* /*model*/,
                                    const QModelIndex& /*index*/) const {
    // The tree does not take the typed text: the procedure sets it on TVN_ENDLABELEDITA.
}

void TreeItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (!m_tree.IsDropHighlight(index)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The drop target: a tinted row with a frame, drawn as not selected so it reads apart
    // from the selection.
    QColor tint = option.palette.color(QPalette::Highlight);
    painter->save();
    tint.setAlpha(96);
    painter->fillRect(option.rect, tint);
    tint.setAlpha(255);
    painter->setPen(QPen(tint, 1, Qt::DashLine));
    painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    painter->restore();
    QStyleOptionViewItem plain(option);
    plain.state &= ~QStyle::State_Selected;
    QStyledItemDelegate::paint(painter, plain, index);
}

}  // namespace qtui
