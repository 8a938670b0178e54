// SPDX-License-Identifier: Apache-2.0
// Clicking a tree entry by its text, as a person picks a certificate in the headless
// backend's tree: the first visible entry with exactly that text is selected and
// TVN_SINGLEEXPAND sent. False when no visible entry has the text.
#pragma once

#include <string>

#include "platform/headless/HeadlessBackend.h"

[[nodiscard]] bool ClickTreeEntry(headless::HeadlessBackend& ui, HWND tree, const std::string& text);
