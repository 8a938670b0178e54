// SPDX-License-Identifier: Apache-2.0
// A loaded picture (LoadBitmapA), freed with DeleteObject.
#pragma once

#include <QPixmap>

#include <utility>

#include "platform/Platform.h"

namespace qtui {

class Bitmap final : public PlatformBitmap {
public:
    explicit Bitmap(QPixmap pixmap) : m_pixmap(std::move(pixmap)) {}
    const QPixmap& Pixmap() const { return m_pixmap; }

private:
    QPixmap m_pixmap;
};

}  // namespace qtui
