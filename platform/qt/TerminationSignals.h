// SPDX-License-Identifier: Apache-2.0
// SIGTERM, SIGINT and SIGHUP, as a call on the GUI thread from the event loop. The
// handler only writes a byte to a pipe (all a signal handler may safely do); a socket
// notifier reads it in the loop, where the client may do anything. On Windows, which
// sends no such signals to a window program, nothing is installed.
#pragma once

#include <functional>

namespace qtui {

// Installs the handlers; onSignal runs once per signal the loop sees. False when the
// pipe or a handler cannot be set up (the signals then keep their defaults).
bool OnTerminationSignals(std::function<void()> onSignal);

}  // namespace qtui
