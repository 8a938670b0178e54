// SPDX-License-Identifier: Apache-2.0
// Loading the compiled-in pictures.
#include "Pictures.h"

#include <QString>

#include "platform/DialogTemplate.h"

// The resource initialiser lives in the static library; it must be named from the
// global namespace.
static void RegisterImageResources() { Q_INIT_RESOURCE(images); }

namespace qtui {

void RegisterPictures() {
    static const bool registered = [] {
        RegisterImageResources();
        return true;
    }();
    (void)registered;
}

QPixmap LoadPicture(int bitmapId) {
    const BitmapResource* resource = FindBitmapResource(bitmapId);
    if (resource == nullptr) return {};
    RegisterPictures();
    return QPixmap(QStringLiteral(":/res/") + QString::fromLatin1(resource->file));
}

QIcon ProgramIcon() {
    RegisterPictures();
    QIcon icon;
    for (int size : {16, 32, 48}) icon.addFile(QStringLiteral(":/res/icon-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace qtui
