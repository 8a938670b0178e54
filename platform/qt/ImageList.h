// SPDX-License-Identifier: Apache-2.0
// An image list: equal-sized pictures addressed by index, filled from bitmap strips.
#pragma once

#include <QPixmap>

#include <vector>

#include "platform/Platform.h"

namespace qtui {

class ImageList final : public PlatformImageList {
public:
    ImageList(int cx, int cy) : m_cx(cx), m_cy(cy) {}

    int Width() const { return m_cx; }
    int Height() const { return m_cy; }
    int Count() const { return static_cast<int>(m_images.size()); }
    // The image at index, or a null pixmap for an index out of range.
    QPixmap Image(int index) const;
    // Adds one image for each whole Width() pixels of the strip; returns the index of the
    // first one, or -1 when the strip holds no whole image.
    int AddStrip(const QPixmap& strip);
    void AddImage(const QPixmap& image) { m_images.push_back(image); }

private:
    int m_cx;
    int m_cy;
    std::vector<QPixmap> m_images;
};

}  // namespace qtui
