// SPDX-License-Identifier: Apache-2.0
// The template windows' font.
#include "DialogFont.h"

#include <QApplication>
#include <QFontMetricsF>

#include "DialogUnits.h"

namespace qtui {
namespace {

// The dialog manager's horizontal base unit of a font: the average width of the 52
// letters, rounded as it rounds.
int HorizontalBaseUnit(const QFont& font) {
    static const QString kLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int twiceAverage = static_cast<int>(QFontMetricsF(font).horizontalAdvance(kLetters) / 26.0);
    return (twiceAverage + 1) / 2;
}

}  // namespace

QFont DialogFont(int points) {
    QFont font = QApplication::font();
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    if (points > 0) font.setPointSize(points);
    // The layout assumes a font whose base unit is kBaseUnitX pixels wide. A wider face
    // (DejaVu Sans is 7) would clip the templates' texts, so its narrower width is taken
    // when that one fits; a face that fits as it is stays as it is.
    for (const int stretch : {int{QFont::Unstretched}, int{QFont::SemiCondensed}}) {
        font.setStretch(stretch);
        if (HorizontalBaseUnit(font) <= kBaseUnitX) return font;
    }
    font.setStretch(QFont::Unstretched);
    return font;
}

}  // namespace qtui
