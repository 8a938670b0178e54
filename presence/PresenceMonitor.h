// SPDX-License-Identifier: Apache-2.0
// Token presence: the probe that switches the window between present and absent.
#pragma once

#include "session/ClientSession.h"  // the probe timer and its periods

// Asks the library for label and slot, shows them, enables or disables the window, and
// re-arms the probe timer at 2000 ms last. 0 when the token answered, -1 otherwise.
int ProbeToken();

// Pause 100 ms, probe, rebuild; twice.
void RefreshTwice();
