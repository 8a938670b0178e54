// SPDX-License-Identifier: Apache-2.0
// A dialog template of res/ as the system's in-memory dialog template (DLGTEMPLATE and
// its DLGITEMTEMPLATE records), for DialogBoxIndirectParam and CreateDialogIndirectParam.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/DialogTemplate.h"

namespace win32ui {

// The words of an in-memory dialog template, written field by field.
class TemplateWriter {
public:
    std::vector<unsigned short> words;

    void Word(unsigned short value) { words.push_back(value); }
    void Dword(std::uint32_t value) {
        Word(static_cast<unsigned short>(value & 0xFFFFu));
        Word(static_cast<unsigned short>(value >> 16));
    }
    void Short(int value) { Word(static_cast<unsigned short>(static_cast<std::int16_t>(value))); }
    // A Windows-1252 text, its terminator included.
    void Text(const char* windows1252);
    // A UTF-16 text (a class name), its terminator included.
    void Wide(const wchar_t* text);
    void Ordinal(unsigned short value) {
        Word(0xFFFF);
        Word(value);
    }
    // Every item template starts on a DWORD boundary.
    void AlignDword() {
        if (words.size() % 2 != 0) Word(0);
    }
};

// The predefined classes by their atoms, as resource compilers write them.
constexpr unsigned short kButtonAtom = 0x0080;
constexpr unsigned short kEditAtom = 0x0081;
constexpr unsigned short kStaticAtom = 0x0082;

// The template's words, DWORD-aligned as the dialog manager reads them: a popup dialog
// with caption, system menu and modal frame, centred, hidden until its WM_INITDIALOG has
// run, in the template's font; each control with the class and styles its kind and flags
// name. A picture names its bitmap by resource id, so the dialog manager loads it from
// the program's resources.
std::vector<unsigned short> BuildMemoryTemplate(const DialogTemplate& dialogTemplate);

}  // namespace win32ui
