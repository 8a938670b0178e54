// SPDX-License-Identifier: Apache-2.0
// Dialog templates as data: what a backend needs to build a window. Positions and sizes
// are in dialog units; texts are Windows-1252.
#pragma once

#include <vector>

enum class ControlKind { PushButton, CheckBox, RadioButton, Edit, Static, GroupBox, Picture, TreeView };

// Styles, as flags (only those the client's windows use).
enum ControlStyle : unsigned {
    CS_NONE = 0,
    CS_TABSTOP = 1u << 0,
    CS_FLAT = 1u << 1,
    CS_DEFAULT = 1u << 2,  // default push button: Enter presses it
    CS_BORDER = 1u << 3,
    CS_STATICEDGE = 1u << 4,
    CS_SUNKEN = 1u << 5,
    CS_READONLY = 1u << 6,
    CS_PASSWORD = 1u << 7,
    CS_AUTOHSCROLL = 1u << 8,
    CS_GROUP = 1u << 9,  // starts a group (radio buttons)
    CS_NOTIFY = 1u << 10,
    CS_AUTO = 1u << 11,         // automatic check box / radio button
    CS_CENTERIMAGE = 1u << 12,  // picture centred in the control, not resized
    // tree view
    CS_TV_HASBUTTONS = 1u << 13,
    CS_TV_HASLINES = 1u << 14,
    CS_TV_LINESATROOT = 1u << 15,
    CS_TV_EDITLABELS = 1u << 16,
    CS_TV_TRACKSELECT = 1u << 17,
    CS_TV_SINGLEEXPAND = 1u << 18,
    CS_TV_INFOTIP = 1u << 19,
    CS_TV_FULLROWSELECT = 1u << 20,
    CS_ACCEPTFILES = 1u << 21,  // extended style: accepts dropped files
};

struct ControlTemplate {
    int id;  // -1 for controls without an id
    ControlKind kind;
    unsigned style;
    const char* text;  // nullptr for none
    int x, y, cx, cy;
    bool enabled;
    int bitmapId;  // pictures: the bitmap shown; 0 otherwise
};

struct DialogTemplate {
    int id;
    const char* caption;
    int cx, cy;
    const char* fontName;
    int fontPoints;
    bool hasCloseBox;
    std::vector<ControlTemplate> controls;  // template order = tab order
};

struct BitmapResource {
    int id;
    const char* file;  // file name in the application's picture folder
    int width, height;
    int bitsPerPixel;
};
