// SPDX-License-Identifier: Apache-2.0
// The tree's branch marks: connecting lines and plus/minus boxes, as a tree with lines
// and buttons shows them. Everything else is drawn by the application's own style.
#pragma once

#include <QProxyStyle>

#include <memory>

namespace qtui {

class TreeBranchStyle final : public QProxyStyle {
    Q_OBJECT

public:
    TreeBranchStyle();
    ~TreeBranchStyle() override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;

private:
    std::unique_ptr<QStyle> m_lines;  // the style that draws lines and boxes; may be absent
};

}  // namespace qtui
