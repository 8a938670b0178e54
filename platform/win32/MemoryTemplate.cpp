// SPDX-License-Identifier: Apache-2.0
// Building the system's dialog template from the template data.
#define KELDAR_WIN32_QUALIFIED
#include "MemoryTemplate.h"

#include <windows.h>

#include <commctrl.h>

#include "WideText.h"

namespace win32ui {

// ToWide appends the terminating NUL itself, so the loop writes it as the last word. Each
// Windows-1252 byte gives exactly one word. A null pointer reaches ToWide as an empty view and
// writes only the terminator.
void TemplateWriter::Text(const char* windows1252) {
    const WideText wide = ToWide(windows1252);
    for (wchar_t c : wide) Word(static_cast<unsigned short>(c));
}

// The loop stops at the terminator without writing it, so it is written separately after. The text
// must not be null, since it is dereferenced at once.
void TemplateWriter::Wide(const wchar_t* text) {
    for (; *text != L'\0'; ++text) Word(static_cast<unsigned short>(*text));
    Word(0);
}

namespace {

bool Has(unsigned style, ControlStyle flag) { return (style & flag) != 0; }

// GroupBox, and any kind not listed, takes the default branch. CS_FLAT and CS_NOTIFY are added
// whatever the branch.
DWORD ButtonStyle(const ControlTemplate& c) {
    DWORD style = 0;
    switch (c.kind) {
        case ControlKind::PushButton:
            style = Has(c.style, CS_DEFAULT) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
            break;
        case ControlKind::CheckBox:
            style = Has(c.style, CS_AUTO) ? BS_AUTOCHECKBOX : BS_CHECKBOX;
            break;
        case ControlKind::RadioButton:
            style = Has(c.style, CS_AUTO) ? BS_AUTORADIOBUTTON : BS_RADIOBUTTON;
            break;
        default:
            style = BS_GROUPBOX;
            break;
    }
    if (Has(c.style, CS_FLAT)) style |= BS_FLAT;
    if (Has(c.style, CS_NOTIFY)) style |= BS_NOTIFY;
    return style;
}

DWORD EditStyle(unsigned style) {
    DWORD native = ES_LEFT;
    if (Has(style, CS_READONLY)) native |= ES_READONLY;
    if (Has(style, CS_PASSWORD)) native |= ES_PASSWORD;
    if (Has(style, CS_AUTOHSCROLL)) native |= ES_AUTOHSCROLL;
    return native;
}

DWORD TreeStyle(unsigned style) {
    DWORD native = 0;
    if (Has(style, CS_TV_HASBUTTONS)) native |= TVS_HASBUTTONS;
    if (Has(style, CS_TV_HASLINES)) native |= TVS_HASLINES;
    if (Has(style, CS_TV_LINESATROOT)) native |= TVS_LINESATROOT;
    if (Has(style, CS_TV_EDITLABELS)) native |= TVS_EDITLABELS;
    if (Has(style, CS_TV_TRACKSELECT)) native |= TVS_TRACKSELECT;
    if (Has(style, CS_TV_SINGLEEXPAND)) native |= TVS_SINGLEEXPAND;
    if (Has(style, CS_TV_INFOTIP)) native |= TVS_INFOTIP;
    if (Has(style, CS_TV_FULLROWSELECT)) native |= TVS_FULLROWSELECT;
    return native;
}

// Only the listed kinds get bits of their own. Anything else falls out of the switch with 0 and
// keeps only the common bits that ControlStyleBits adds.
DWORD KindStyle(const ControlTemplate& c) {
    switch (c.kind) {
        case ControlKind::PushButton:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
        case ControlKind::GroupBox:
            return ButtonStyle(c);
        case ControlKind::Edit:
            return EditStyle(c.style);
        case ControlKind::Static:
            return SS_LEFT | (Has(c.style, CS_NOTIFY) ? SS_NOTIFY : 0);
        case ControlKind::Picture:
            return SS_BITMAP | (Has(c.style, CS_CENTERIMAGE) ? SS_CENTERIMAGE : 0) |
                   (Has(c.style, CS_SUNKEN) ? SS_SUNKEN : 0);
        case ControlKind::TreeView:
            return TreeStyle(c.style);
    }
    return 0;
}

// Every control is a visible child. WS_DISABLED comes from the enabled field, not from a style
// flag.
DWORD ControlStyleBits(const ControlTemplate& c) {
    DWORD style = WS_CHILD | WS_VISIBLE | KindStyle(c);
    if (!c.enabled) style |= WS_DISABLED;
    if (Has(c.style, CS_TABSTOP)) style |= WS_TABSTOP;
    if (Has(c.style, CS_GROUP)) style |= WS_GROUP;
    if (Has(c.style, CS_BORDER)) style |= WS_BORDER;
    return style;
}

DWORD ControlExtendedStyle(const ControlTemplate& c) {
    DWORD style = 0;
    if (Has(c.style, CS_STATICEDGE)) style |= WS_EX_STATICEDGE;
    if (Has(c.style, CS_ACCEPTFILES)) style |= WS_EX_ACCEPTFILES;
    return style;
}

void WriteClass(TemplateWriter& out, ControlKind kind) {
    switch (kind) {
        case ControlKind::Edit:
            out.Ordinal(kEditAtom);
            return;
        case ControlKind::Static:
        case ControlKind::Picture:
            out.Ordinal(kStaticAtom);
            return;
        case ControlKind::TreeView:
            out.Wide(WC_TREEVIEWW);
            return;
        default:
            out.Ordinal(kButtonAtom);
            return;
    }
}

void WriteControl(TemplateWriter& out, const ControlTemplate& c) {
    // The class and text fields vary in length, so the previous record may end on an odd word. In
    // that case one zero word is added, so that this record starts on a DWORD boundary.
    out.AlignDword();
    out.Dword(ControlStyleBits(c));
    out.Dword(ControlExtendedStyle(c));
    out.Short(c.x);
    out.Short(c.y);
    out.Short(c.cx);
    out.Short(c.cy);
    out.Word(static_cast<unsigned short>(c.id));  // -1, a control without an id, is 0xFFFF
    WriteClass(out, c.kind);
    // A picture's title takes the ordinal form, 0xFFFF and then the bitmap id, which SS_BITMAP
    // makes the static control load from the module's resources. Every other kind writes its text,
    // or an empty one when the text is null.
    if (c.kind == ControlKind::Picture) {
        out.Ordinal(static_cast<unsigned short>(c.bitmapId));
    } else {
        out.Text(c.text != nullptr ? c.text : "");
    }
    out.Word(0);  // no creation data
}

}  // namespace

std::vector<unsigned short> BuildMemoryTemplate(const DialogTemplate& t) {
    TemplateWriter out;
    // DS_SETFONT makes the dialog manager read a point size and a face name after the caption.
    // DS_CENTER centres the dialog, so x and y are written as zero.
    DWORD style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
    if (t.hasCloseBox) style |= WS_SYSMENU;
    out.Dword(style);
    out.Dword(0);
    // The item count is a single word and must match the number of records the loop below writes.
    out.Word(static_cast<unsigned short>(t.controls.size()));
    out.Short(0);
    out.Short(0);
    out.Short(t.cx);
    out.Short(t.cy);
    out.Word(0);  // no menu
    out.Word(0);  // the dialog class
    out.Text(t.caption);
    out.Word(static_cast<unsigned short>(t.fontPoints));
    out.Text(t.fontName);
    for (const ControlTemplate& c : t.controls) WriteControl(out, c);
    // The caller passes these words' data() as the template, so the vector must live until the
    // dialog call that reads it has returned.
    return std::move(out.words);
}

}  // namespace win32ui
