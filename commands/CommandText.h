// SPDX-License-Identifier: Apache-2.0
// Small text helpers of the commands: fixed buffers, cut at their size less one.
#pragma once

#include <string>

// Writes prefix, middle and suffix into out, cut at size-1 characters, always terminated.
// Used for the messages that quote a factory PIN from the settings.
void ComposeText(char* out, int size, const char* prefix, const std::string& middle, const char* suffix);

// Appends text to the terminated text in out, cut at size-1 characters.
void AppendText(char* out, int size, const char* text);

// The box every failure and refusal is shown in: caption "Erro", error icon, OK, no owner.
void ShowErrorBox(const char* text);

// Length of a terminated text as the int the token library takes.
int TextLength(const char* text);
