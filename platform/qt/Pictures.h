// SPDX-License-Identifier: Apache-2.0
// The application's pictures as Qt loads them: files in its picture folder (a Qt resource
// path such as ":/res/" for pictures compiled into the program), named by its resources.
#pragma once

#include <QIcon>
#include <QPixmap>

#include "platform/ApplicationResources.h"

namespace qtui {

// The bitmap with that id, or a null pixmap for an unknown id.
QPixmap LoadPicture(const ApplicationResources& resources, int bitmapId);
// The program icon in every size the resources name.
QIcon ProgramIcon(const ApplicationResources& resources);

}  // namespace qtui
