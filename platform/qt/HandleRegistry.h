// SPDX-License-Identifier: Apache-2.0
// The owner of every window handle the Qt backend hands out. Handles are never freed
// before the backend itself, so a handle kept past its window's end stays readable (its
// widget reads as gone) and is never reused for another window.
#pragma once

#include <memory>
#include <vector>

#include "WindowHandle.h"

namespace qtui {

// Used on the GUI thread only.
class HandleRegistry {
public:
    WindowHandle* Create(HandleKind kind, int id = 0, ControlKind control = ControlKind::Static) {
        m_handles.push_back(std::make_unique<WindowHandle>(kind, id, control));
        return m_handles.back().get();
    }

private:
    std::vector<std::unique_ptr<WindowHandle>> m_handles;
};

}  // namespace qtui
