// SPDX-License-Identifier: Apache-2.0
// The presence probe's CPU cost per tick in a client whose window is on screen (the Qt
// backend, on the platform the process runs with: xcb under an X server): the probe and
// the paint and X11 traffic it causes, against its lower bound, the bare module calls of
// a probe (C_GetSlotList x2 + C_GetTokenInfo) plus one repaint of the status line.
#pragma once

#include "platform/Platform.h"

class QtBackend;

// Measures both in turns, ticks times each, on the open main window, and prints
//   probecpu ours_us=<median CPU per tick> bound_us=<median CPU of the bound>
// Returns false (after printing why) when the token or the window cannot be found.
bool MeasureProbeCpu(QtBackend& backend, HWND mainWindow, int ticks);
