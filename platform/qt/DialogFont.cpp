// The template windows' font.
#include "DialogFont.h"

#include <QApplication>

namespace qtui {

QFont DialogFont(int points) {
    QFont font = QApplication::font();
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    if (points > 0) font.setPointSize(points);
    return font;
}

}  // namespace qtui
