// SPDX-License-Identifier: Apache-2.0
// Branch lines and boxes for the tree.
#include "TreeBranchStyle.h"

#include <QStyleFactory>

namespace qtui {

// When the Windows style cannot be made, create returns null and m_lines stays empty.
TreeBranchStyle::TreeBranchStyle() : m_lines(QStyleFactory::create(QStringLiteral("Windows"))) {}

TreeBranchStyle::~TreeBranchStyle() = default;

void TreeBranchStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const {
    // Only branch indicators go to the Windows style; every other element, and branches when it is
    // absent, go to the proxied style.
    if (element == PE_IndicatorBranch && m_lines != nullptr) {
        m_lines->drawPrimitive(element, option, painter, widget);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

}  // namespace qtui
