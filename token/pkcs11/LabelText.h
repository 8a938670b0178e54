// SPDX-License-Identifier: Apache-2.0
// Object labels between the token (CKA_LABEL, UTF-8) and the client (Windows-1252).
//
// A label is shown as Windows-1252; a character the code page cannot hold is shown as
// the escape "\u{HEX}" (upper-case hexadecimal code point, e.g. "\u{3A9}" for an omega),
// and so are the C0 controls, which would end or split the client's texts (NUL, the
// carriage return after a certificate name). A backslash that is followed by "u{" is
// shown as "\u{5C}", so every "\u{" in a shown name starts an escape. Bytes that are
// not valid UTF-8 are read as Windows-1252, the usual mistake of the software that
// wrote them. Going back, the escapes are decoded, so a shown name converts back to the
// label it came from, byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// CKA_LABEL (UTF-8) -> the name the client shows (Windows-1252 with escapes).
std::string LabelToDisplay(std::string_view utf8);

// A name from the client (Windows-1252, escapes decoded) -> UTF-8 for CKA_LABEL.
std::string DisplayToLabel(std::string_view windows1252);

// A label fit to store: no C0 or C1 control, no DEL and no terminal escape sequence
// (ESC or CSI with what follows it up to its final byte, OSC and the other strings up to
// their terminator), so that no other program's terminal acts on a name it prints. Tabs
// and line breaks become spaces; bytes that are not UTF-8 are read as Windows-1252, as
// LabelToDisplay reads them. Empty when nothing printable is left.
std::string LabelWithoutControls(std::string_view utf8);

// A shown name cut to at most maxBytes, never inside an escape.
std::string CutDisplayName(std::string_view display, std::size_t maxBytes);
