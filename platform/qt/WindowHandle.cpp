// SPDX-License-Identifier: Apache-2.0
// Window handles of the Qt backend.
#include "WindowHandle.h"

#include "DialogWindow.h"

namespace qtui {

WindowHandle::~WindowHandle() = default;

DialogWindow* WindowHandle::Dialog() const { return m_dialog.data(); }

void WindowHandle::Attach(QWidget* widget, DialogWindow* dialog) {
    m_widget = widget;
    m_dialog = dialog;
}

}  // namespace qtui
