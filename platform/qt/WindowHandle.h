// SPDX-License-Identifier: Apache-2.0
// What an HWND of the Qt backend points at: a dialog, one of its controls, or the edit
// box of a tree's in-place rename. Handles outlive their widgets (the registry keeps them
// until the backend goes), so a handle kept past its window's end reads as a dead window
// instead of dangling.
#pragma once

#include <QPointer>
#include <QWidget>

#include <typeinfo>

#include "platform/DialogTemplate.h"
#include "platform/Platform.h"

namespace qtui {

class DialogWindow;

enum class HandleKind { Dialog, Control, LabelEditor };

class WindowHandle final : public PlatformWindow {
public:
    WindowHandle(HandleKind kind, int id, ControlKind control) : m_kind(kind), m_id(id), m_control(control) {}
    ~WindowHandle() override;

    HandleKind Kind() const { return m_kind; }
    int Id() const { return m_id; }
    ControlKind Control() const { return m_control; }
    QWidget* Widget() const { return m_widget.data(); }
    DialogWindow* Dialog() const;

    void Attach(QWidget* widget, DialogWindow* dialog);

private:
    HandleKind m_kind;
    int m_id;
    ControlKind m_control;
    QPointer<QWidget> m_widget;
    QPointer<DialogWindow> m_dialog;
};

// The class is final, so comparing the exact type is enough, and cheaper than a
// dynamic_cast on a call every window function makes.
inline WindowHandle* AsHandle(HWND window) {
    return window != nullptr && typeid(*window) == typeid(WindowHandle) ? static_cast<WindowHandle*>(window) : nullptr;
}

}  // namespace qtui
