// SPDX-License-Identifier: Apache-2.0
// Fitting one-line control texts to their width.
#include "TextFit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>

namespace qtui {
namespace {

// The loop stops before a step would pass this floor: from a 9-point font it tries 8.5, 8, 7.5, 7
// and 6.5, at most five steps.
constexpr double kSmallestPoints = 6.5;
constexpr double kStep = 0.5;

// An equal width counts as fitting; the hint is the width the control asks for with its current
// font.
bool Fits(const QWidget* control) { return control->sizeHint().width() <= control->width(); }

bool IsFittable(const QWidget* control) {
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        // A label is fitted only as plain one-line text: a picture, word wrap or empty text leaves
        // it alone.
        return label->pixmap().isNull() && !label->wordWrap() && !label->text().isEmpty();
    }
    return qobject_cast<const QCheckBox*>(control) != nullptr || qobject_cast<const QRadioButton*>(control) != nullptr;
}

}  // namespace

void FitTextToWidth(QWidget* control) {
    if (control == nullptr || !IsFittable(control)) return;
    // Resetting first undoes a smaller size from an earlier call, so a control that has grown
    // wider gets its full size back.
    control->setFont(QFont());  // the dialog's own font, inherited
    QFont font = control->font();
    double points = font.pointSizeF();
    while (!Fits(control) && points - kStep >= kSmallestPoints) {
        points -= kStep;
        font.setPointSizeF(points);
        control->setFont(font);
    }
}

}  // namespace qtui
