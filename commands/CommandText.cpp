// SPDX-License-Identifier: Apache-2.0
// Text helpers of the commands: every copy stops at the buffer's size less one.
#include "commands/CommandText.h"

#include <cstring>

#include "platform/Platform.h"

// The existing text's end is looked for only within size-1 characters; an unterminated buffer is
// cut there. For example, with size 8, "abc" and "defgh", it gives "abcdefg". A null text adds
// nothing but the terminator.
void AppendText(char* out, int size, const char* text) {
    if (size <= 0) return;
    int used = 0;
    while (used < size - 1 && out[used] != '\0') ++used;
    for (int i = 0; text != nullptr && text[i] != '\0' && used < size - 1; ++i) out[used++] = text[i];
    out[used] = '\0';
}

void ComposeText(char* out, int size, const char* prefix, const std::string& middle, const char* suffix) {
    // Emptied first, so whatever the buffer held before never leads the message.
    if (size <= 0) return;
    out[0] = '\0';
    AppendText(out, size, prefix);
    AppendText(out, size, middle.c_str());
    AppendText(out, size, suffix);
}

// The length is cast to int, so a text longer than INT_MAX would not fit.
int TextLength(const char* text) { return static_cast<int>(std::strlen(text)); }

void ShowErrorBox(const char* text) { MessageBoxA(nullptr, text, "Erro", MB_OK | MB_ICONERROR); }
