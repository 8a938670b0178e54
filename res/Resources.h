// SPDX-License-Identifier: Apache-2.0
// The client's resources as a backend takes them: its templates, pictures, icon, name and
// version (the ids are in res/resource.h).
#pragma once

#include "platform/ApplicationResources.h"

const ApplicationResources& ClientResources();

// The client's template or picture with that id; nullptr for an unknown id.
const DialogTemplate* FindDialogTemplate(int id);
const BitmapResource* FindBitmapResource(int id);
