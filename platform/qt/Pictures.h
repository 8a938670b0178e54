// SPDX-License-Identifier: Apache-2.0
// The product's pictures, compiled into the program as Qt resources (":/res/<file>"):
// the bitmaps the templates and the image list name by id, and the program icon.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace qtui {

// Registers the compiled-in pictures; safe to call more than once.
void RegisterPictures();
// The bitmap with that id, or a null pixmap for an unknown id.
QPixmap LoadPicture(int bitmapId);
// The program icon in its three sizes.
QIcon ProgramIcon();

}  // namespace qtui
