// SPDX-License-Identifier: Apache-2.0
// What a backend needs from the application it shows, as a Windows program carries it in
// its resource section and its version block: the dialog templates and the pictures by id,
// the product's name and version, the icon. The composition root fills it (the client's
// own comes from res/) and hands it to the backend it creates; the platform itself knows
// no application.
#pragma once

#include <span>

#include "DialogTemplate.h"

// One size of the program icon: a picture file in the application's picture folder.
struct IconFile {
    int size;
    const char* file;
};

// A name for one of the main window's controls, for whoever reports on them.
struct ControlName {
    int id;
    const char* name;
};

struct ApplicationResources {
    const char* productName = "";  // the application's name as people read it
    const char* programName = "";  // the executable's name, and its desktop entry's
    const char* version = "";
    std::span<const DialogTemplate* const> dialogs;
    std::span<const BitmapResource> bitmaps;
    // Where a backend that loads picture files finds them (BitmapResource::file, IconFile).
    const char* pictureFolder = "";
    std::span<const IconFile> icons;
    // The picture strip whose first picture heads the certificate viewer (0: none).
    int viewerPicture = 0;
    // The main window's controls a recorder names instead of numbering (the headless
    // backend logs a named control's texts as "<name>: <text>").
    std::span<const ControlName> mainWindowNames;

    // The template or picture with that id, or nullptr for an unknown id.
    const DialogTemplate* FindDialog(int id) const;
    const BitmapResource* FindBitmap(int id) const;
    // The name of the main window's control with that id, or nullptr when it has none.
    const char* MainWindowName(int id) const;
};
