// SPDX-License-Identifier: Apache-2.0
// The tree's item delegate: reports the rename box to the tree when it is made, leaves
// the item's text alone when the rename is committed (the dialog procedure sets it), and
// paints the drop-highlighted item apart from the selection.
#pragma once

#include <QStyledItemDelegate>

namespace qtui {

class TreeControl;

class TreeItemDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit TreeItemDelegate(TreeControl& tree);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TreeControl& m_tree;
};

}  // namespace qtui
