// SPDX-License-Identifier: Apache-2.0
// Loading the application's pictures.
#include "Pictures.h"

#include <QString>

namespace qtui {

namespace {

QString PictureFile(const ApplicationResources& resources, const char* file) {
    // The folder (UTF-8) and the file name (Latin-1) are joined with no separator, so the folder
    // must end with its own slash, as ":/res/" does.
    return QString::fromUtf8(resources.pictureFolder) + QString::fromLatin1(file);
}

}  // namespace

QPixmap LoadPicture(const ApplicationResources& resources, int bitmapId) {
    const BitmapResource* resource = resources.FindBitmap(bitmapId);
    if (resource == nullptr) return {};
    // A file that fails to load also gives a null pixmap.
    return QPixmap(PictureFile(resources, resource->file));
}

QIcon ProgramIcon(const ApplicationResources& resources) {
    QIcon icon;
    for (const IconFile& size : resources.icons)
        icon.addFile(PictureFile(resources, size.file), QSize(size.size, size.size));
    return icon;
}

}  // namespace qtui
