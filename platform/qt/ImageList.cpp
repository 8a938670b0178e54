// SPDX-License-Identifier: Apache-2.0
// Image lists filled from bitmap strips.
#include "ImageList.h"

namespace qtui {

QPixmap ImageList::Image(int index) const {
    if (index < 0 || index >= Count()) return {};
    return m_images[static_cast<std::size_t>(index)];
}

int ImageList::AddStrip(const QPixmap& strip) {
    if (m_cx <= 0 || strip.isNull()) return -1;
    const int whole = strip.width() / m_cx;
    if (whole == 0) return -1;
    const int first = Count();
    for (int i = 0; i < whole; ++i) {
        // Pictures are drawn opaque, their background included: no mask is made.
        QPixmap image = strip.copy(i * m_cx, 0, m_cx, m_cy);
        m_images.push_back(image);
    }
    return first;
}

}  // namespace qtui
