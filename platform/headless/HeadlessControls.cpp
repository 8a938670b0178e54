// SPDX-License-Identifier: Apache-2.0
// Control services of the headless backend: texts, enabled states, focus, repaint and
// the control messages (text limit, check state, programmatic click), and the move loop
// started by WM_NCLBUTTONDOWN on a caption.
#include <algorithm>

#include "platform/headless/HeadlessImpl.h"

namespace headless {

namespace {

// Implements the text, enable, focus, repaint and control-message services over the backend's
// Window models; no real window exists. Each public service first checks that it runs on the test
// thread, then resolves the handle through the Impl's Live lookups, so a dead handle or one of the
// wrong kind yields the failure value. Text set on a control goes through Impl::SetControlText,
// which records it and appends it to the control's history. Enable changes on controls are
// recorded, and BM_CLICK reaches the dialog procedure through Impl::PressButton.
int CopyOut(const std::string& text, char* out, int max) {
    // A null buffer or a max of zero or less copies nothing and writes no terminator.
    if (out == nullptr || max <= 0) return 0;
    // One slot is kept for the terminator: "Hello" with max 4 copies "Hel" and returns 3, and max
    // 1 writes only the terminator.
    int length = static_cast<int>(std::min<std::size_t>(text.size(), static_cast<std::size_t>(max - 1)));
    text.copy(out, static_cast<std::size_t>(length));
    out[length] = '\0';
    return length;
}

}  // namespace

HWND HeadlessBackend::GetDlgItem(HWND dialog, int id) {
    if (!m_impl->RequireTestThread("GetDlgItem")) return nullptr;
    // Control returns null when the dialog is not live or has no control with this id.
    return Impl::Control(m_impl->LiveDialog(dialog), id);
}

int HeadlessBackend::GetDlgCtrlID(HWND control) {
    if (!m_impl->RequireTestThread("GetDlgCtrlID")) return 0;
    Window* window = m_impl->LiveControl(control);
    // A result of 0 means either a dead or non-control handle, or a control whose id is 0.
    return window != nullptr ? window->id : 0;
}

BOOL HeadlessBackend::SetWindowTextA(HWND window, const char* text) {
    if (!m_impl->RequireTestThread("SetWindowTextA")) return FALSE;
    Window* target = m_impl->LiveWindow(window);
    if (target == nullptr) return FALSE;
    // A null text stores an empty string.
    const char* value = text != nullptr ? text : "";
    if (target->kind == Window::Kind::Control) {
        // For a control, the text is recorded (masked for password fields) and added to its
        // history; dialogs only take the caption.
        m_impl->SetControlText(target, value);
    } else {
        target->text = value;
    }
    return TRUE;
}

int HeadlessBackend::GetWindowTextA(HWND window, char* out, int max) {
    // Even when called from the wrong thread, the buffer gets an empty string if it can hold one.
    if (!m_impl->RequireTestThread("GetWindowTextA")) return CopyOut(std::string(), out, max);
    Window* target = m_impl->LiveWindow(window);
    return CopyOut(target != nullptr ? target->text : std::string(), out, max);
}

BOOL HeadlessBackend::EnableWindow(HWND window, BOOL enable) {
    if (!m_impl->RequireTestThread("EnableWindow")) return FALSE;
    Window* target = m_impl->LiveWindow(window);
    if (target == nullptr) return FALSE;
    // The result tells whether the window was disabled before this call, not the new state.
    BOOL wasDisabled = target->enabled ? FALSE : TRUE;
    target->enabled = enable != FALSE;
    if (target->kind == Window::Kind::Control) {
        // Only controls are recorded, as "enable 7" or "disable 7" with the control id.
        m_impl->Record((target->enabled ? "enable " : "disable ") + std::to_string(target->id));
    }
    return wasDisabled;
}

BOOL HeadlessBackend::IsWindowEnabled(HWND window) {
    if (!m_impl->RequireTestThread("IsWindowEnabled")) return FALSE;
    Window* target = m_impl->LiveWindow(window);
    if (target == nullptr || !target->enabled) return FALSE;
    // A dialog whose modalDisables count is above zero reports disabled even though its own flag
    // is set.
    return target->kind == Window::Kind::Dialog && target->modalDisables > 0 ? FALSE : TRUE;
}

HWND HeadlessBackend::SetFocus(HWND window) {
    if (!m_impl->RequireTestThread("SetFocus")) return nullptr;
    Window* previous = m_impl->m_focus;
    // A null handle clears the focus and still returns the window that had it.
    if (window == nullptr) {
        m_impl->m_focus = nullptr;
        return previous;
    }
    Window* target = m_impl->LiveWindow(window);
    // A dead handle leaves the focus unchanged and returns null, unlike the null case.
    if (target == nullptr) return nullptr;
    m_impl->m_focus = target;
    return previous;
}

BOOL HeadlessBackend::UpdateWindow(HWND window) {
    if (!m_impl->RequireTestThread("UpdateWindow")) return FALSE;
    if (m_impl->LiveWindow(window) == nullptr) return FALSE;
    // Nothing is painted; the call is only counted for tests.
    ++m_impl->m_updates;
    return TRUE;
}

LRESULT HeadlessBackend::SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_impl->RequireTestThread("SendMessageA")) return 0;
    Window* target = m_impl->LiveWindow(window);
    if (target == nullptr) return 0;

    if (target->kind == Window::Kind::Dialog) {
        // The move is only counted: the dialog's position is not changed, and its procedure never
        // sees this message.
        if (message == WM_NCLBUTTONDOWN && wParam == HTCAPTION) {
            // The window follows the mouse until the button is released.
            ++m_impl->m_windowMoves;
            return 0;
        }
        // Every other message to a dialog goes to its procedure, and the procedure's result is
        // returned.
        return m_impl->Deliver(target, message, wParam, lParam);
    }
    // Windows that are neither dialogs nor controls ignore all messages.
    if (target->kind != Window::Kind::Control) return 0;

    switch (message) {
        case EM_LIMITTEXT:
            // The clamp keeps the limit within int, so a huge wParam is stored as 0x7FFFFFFE.
            target->limit = static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFE));
            return 0;
        case BM_GETCHECK:
            return target->checked ? static_cast<LRESULT>(BST_CHECKED) : static_cast<LRESULT>(BST_UNCHECKED);
        case BM_SETCHECK:
            // Only BST_CHECKED checks the box; any other value, including BST_INDETERMINATE,
            // unchecks it.
            target->checked = wParam == BST_CHECKED;
            return 0;
        case BM_CLICK:
            // As a user's click: a disabled button does not take it.
            if (target->IsButton() && target->enabled) m_impl->PressButton(target);
            return 0;
        default:
            // Messages a control does not model return 0.
            return 0;
    }
}

}  // namespace headless
