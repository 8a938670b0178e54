// SPDX-License-Identifier: Apache-2.0
// The main window's status line, written by the probe, the tree and the commands.
#pragma once

// Writes one line into the status field; it stays until the next write.
void SetStatusText(const char* text);
