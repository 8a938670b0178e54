// SPDX-License-Identifier: Apache-2.0
// Dialog units to pixels. The base units are fixed at 6 x 13, the metrics of the 8 pt
// dialog font the templates were laid out with, so the windows keep their proportions
// whatever font stands in for it. Rounded like the dialog manager's MulDiv.
#pragma once

#include <QRect>

#include "platform/DialogTemplate.h"

namespace qtui {

constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;

constexpr int MulDivRounded(int value, int multiplier, int divisor) {
    const long long product = static_cast<long long>(value) * multiplier;
    const long long half = divisor / 2;
    return static_cast<int>(product >= 0 ? (product + half) / divisor : (product - half) / divisor);
}

constexpr int DluToPixelsX(int x) { return MulDivRounded(x, kBaseUnitX, 4); }
constexpr int DluToPixelsY(int y) { return MulDivRounded(y, kBaseUnitY, 8); }

// The control's rectangle in the dialog's client area: each edge is mapped on its own,
// as the dialog manager maps a rectangle.
inline QRect ControlRect(const ControlTemplate& control) {
    const int left = DluToPixelsX(control.x);
    const int top = DluToPixelsY(control.y);
    const int right = DluToPixelsX(control.x + control.cx);
    const int bottom = DluToPixelsY(control.y + control.cy);
    return {left, top, right - left, bottom - top};
}

}  // namespace qtui
