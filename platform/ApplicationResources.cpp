// SPDX-License-Identifier: Apache-2.0
// Looking up an application's templates, pictures and control names by id.
#include "ApplicationResources.h"

const DialogTemplate* ApplicationResources::FindDialog(int id) const {
    for (const DialogTemplate* t : dialogs) {
        if (t->id == id) return t;
    }
    return nullptr;
}

const BitmapResource* ApplicationResources::FindBitmap(int id) const {
    for (const BitmapResource& b : bitmaps) {
        if (b.id == id) return &b;
    }
    return nullptr;
}

const char* ApplicationResources::MainWindowName(int id) const {
    for (const ControlName& c : mainWindowNames) {
        if (c.id == id) return c.name;
    }
    return nullptr;
}
