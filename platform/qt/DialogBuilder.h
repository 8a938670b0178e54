// SPDX-License-Identifier: Apache-2.0
// Builds a template's controls on its window: one widget and one handle per control, at
// its dialog-unit rectangle, with its text, styles and initial state, the tab order of
// the template, and the clicks wired to the dialog procedure; pictures come from the
// application's resources.
#pragma once

struct ApplicationResources;

namespace qtui {

class DialogWindow;
class HandleRegistry;

void BuildControls(DialogWindow& dialog, HandleRegistry& handles, const ApplicationResources& resources);

}  // namespace qtui
