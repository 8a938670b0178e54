// SPDX-License-Identifier: Apache-2.0
// Waiting for a window the user answers (a dialog, a message box, the viewer) without
// blocking the rest of the program. On the GUI thread the window runs in a nested event
// loop, so the main window stays usable and its handlers run re-entrantly; nested waits
// unwind last in, first out. From a worker thread the GUI thread opens the window and the
// worker blocks until it is answered.
#pragma once

#include <QObject>

#include <functional>

#include "platform/Platform.h"

namespace qtui {

// Called once by the window with its answer.
using Finish = std::function<void(INT_PTR result)>;
// Opens the window on the GUI thread and arranges for it to call finish; may call it at
// once (a window that could not open).
using Opener = std::function<void(const Finish& finish)>;

bool OnGuiThread();

// Opens the window and waits for its answer on whichever thread calls. context lives on
// the GUI thread and carries the request from a worker; failure is the answer when the
// window goes away unanswered.
INT_PTR OpenAndWait(QObject* context, const Opener& open, INT_PTR failure);

}  // namespace qtui
