// SPDX-License-Identifier: Apache-2.0
// The font of the template windows: the desktop's default sans-serif face at the
// template's point size (the templates name a font this system does not have), in its
// narrower width when the face is too wide for the base units the layout assumes.
#pragma once

#include <QFont>

namespace qtui {

QFont DialogFont(int points);

}  // namespace qtui
