// SPDX-License-Identifier: Apache-2.0
// The Qt backend's window and control services: texts, states, focus, messages sent and
// posted, timers, mouse capture and cursor.
#include "QtBackend.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "Cp1252.h"
#include "DialogWindow.h"
#include "PasswordFields.h"
#include "TextFit.h"
#include "TreeControl.h"
#include "WindowHandle.h"

using namespace qtui;

namespace {

// The largest text limit an edit field takes.
constexpr int kMaxEditLimit = 32767;

// The shortest pause between two paints UpdateWindow makes: about one screen frame.
constexpr std::chrono::milliseconds kUpdatePaintPause{16};

// Paints what has changed in the widget's window now, not the whole window.
void PaintChangesNow(QWidget& widget) {
    if (auto* tree = qobject_cast<TreeControl*>(&widget)) tree->LayOutNow();
    for (TreeControl* tree : widget.findChildren<TreeControl*>()) tree->LayOutNow();
    QCoreApplication::sendPostedEvents(widget.window(), QEvent::UpdateRequest);
}

}  // namespace

// ---- windows and controls ----------------------------------------------------------

HWND QtBackend::GetDlgItem(HWND window, int id) {
    DialogWindow* dialog = DialogOf(window);
    return dialog != nullptr ? dialog->FindControl(id) : nullptr;
}

int QtBackend::GetDlgCtrlID(HWND control) {
    WindowHandle* handle = GuiHandle(control);
    return handle != nullptr && handle->Kind() != HandleKind::Dialog ? handle->Id() : 0;
}

BOOL QtBackend::SetWindowTextA(HWND window, const char* text) {
    WindowHandle* handle = GuiHandle(window);
    QWidget* widget = handle != nullptr ? handle->Widget() : nullptr;
    if (widget == nullptr) return FALSE;
    const QString value = FromCp1252(text);
    if (handle->Kind() == HandleKind::Dialog) {
        widget->setWindowTitle(value);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        WipePasswordText(*edit);  // the text it had goes now
        edit->setText(value);
        edit->setCursorPosition(0);  // a long text shows from its start
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(value);
        FitTextToWidth(button);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(value);
    } else if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && label->pixmap().isNull()) {
        label->setText(value);
        FitTextToWidth(label);
    } else {
        widget->setWindowTitle(value);
    }
    return TRUE;
}

int QtBackend::GetWindowTextA(HWND window, char* out, int max) {
    if (out != nullptr && max > 0) out[0] = '\0';
    WindowHandle* handle = GuiHandle(window);
    QWidget* widget = handle != nullptr ? handle->Widget() : nullptr;
    if (widget == nullptr) return 0;
    QString value;  // shares the widget's own text: no copy of a password is made here
    if (handle->Kind() == HandleKind::Dialog) {
        value = widget->windowTitle();
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        value = edit->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        value = button->text();
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        value = group->title();
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        value = label->text();
    } else {
        value = widget->windowTitle();
    }
    return EncodeCp1252(value, out, max);
}

BOOL QtBackend::EnableWindow(HWND window, BOOL enable) {
    QWidget* widget = WidgetOf(window);
    if (widget == nullptr) return FALSE;
    const bool wasDisabled = !widget->isEnabled();
    widget->setEnabled(enable != FALSE);
    return wasDisabled ? TRUE : FALSE;
}

BOOL QtBackend::IsWindowEnabled(HWND window) {
    const QWidget* widget = WidgetOf(window);
    return widget != nullptr && widget->isEnabled() ? TRUE : FALSE;
}

HWND QtBackend::SetFocus(HWND window) {
    HWND previous = nullptr;
    if (QWidget* focused = QApplication::focusWidget()) {
        for (const QPointer<QObject>& object : m_windows) {
            auto* dialog = qobject_cast<DialogWindow*>(object.data());
            if (dialog == nullptr) continue;
            if (WindowHandle* handle = dialog->HandleOf(focused)) previous = handle;
        }
    }
    QWidget* widget = WidgetOf(window);
    if (widget != nullptr) widget->setFocus(Qt::OtherFocusReason);
    return previous;
}

BOOL QtBackend::UpdateWindow(HWND window) {
    QWidget* widget = WidgetOf(window);
    if (widget == nullptr) return FALSE;
    if (!widget->isVisible()) return TRUE;
    // A rebuild calls this after every entry it inserts, without returning to the event
    // loop, so the tree grows while the token is read. Painting each time would make N
    // entries cost N paints, so the paints are paced: a call after a pause of
    // kUpdatePaintPause paints at once; a call within it leaves the paint to a
    // single-shot timer at the pause's end, or to the first call after the pause while
    // the rebuild keeps the event loop busy.
    if (std::find(m_pendingUpdates.begin(), m_pendingUpdates.end(), window) == m_pendingUpdates.end())
        m_pendingUpdates.push_back(window);
    PaintPendingUpdates();
    return TRUE;
}

void QtBackend::PaintPendingUpdates() {
    if (m_pendingUpdates.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    const auto due = m_lastUpdatePaint + kUpdatePaintPause;
    if (now < due) {
        if (m_updatePaintArmed) return;
        m_updatePaintArmed = true;
        // The context object ends the timer with the backend.
        QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(due - now), Qt::PreciseTimer, m_context.get(),
                           [this] {
                               m_updatePaintArmed = false;
                               PaintPendingUpdates();
                           });
        return;
    }
    const std::vector<HWND> windows = std::exchange(m_pendingUpdates, {});
    for (const HWND window : windows) {
        QWidget* widget = WidgetOf(window);  // nullptr once the window is gone
        if (widget != nullptr && widget->isVisible()) PaintChangesNow(*widget);
    }
    // The pause counts from the paint's end, so a long paint still leaves the rebuild
    // its time between two paints.
    m_lastUpdatePaint = std::chrono::steady_clock::now();
}

LRESULT QtBackend::SendToControl(WindowHandle& control, UINT message, WPARAM wParam) {
    QWidget* widget = control.Widget();
    if (widget == nullptr) return 0;
    auto* button = qobject_cast<QAbstractButton*>(widget);
    switch (message) {
        case EM_LIMITTEXT:
            if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
                const int limit =
                    wParam == 0 ? kMaxEditLimit : static_cast<int>(std::min<WPARAM>(wParam, kMaxEditLimit));
                edit->setMaxLength(limit);
            }
            return 0;
        case BM_GETCHECK:
            return button != nullptr && button->isCheckable() && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        case BM_SETCHECK:
            if (button != nullptr && button->isCheckable()) {
                // Only this button changes, as the platform's check message does; the
                // group's exclusivity is for clicks.
                QButtonGroup* group = button->group();
                const bool exclusive = group != nullptr && group->exclusive();
                if (exclusive) group->setExclusive(false);
                button->setChecked(wParam == BST_CHECKED);
                if (exclusive) group->setExclusive(true);
            }
            return 0;
        case BM_CLICK:
            if (button != nullptr) button->click();  // a disabled button ignores it
            return 0;
        default:
            return 0;
    }
}

LRESULT QtBackend::SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowHandle* handle = GuiHandle(window);
    if (handle == nullptr) return 0;
    if (handle->Kind() != HandleKind::Dialog) return SendToControl(*handle, message, wParam);
    DialogWindow* dialog = handle->Dialog();
    if (dialog == nullptr) return 0;
    if (message == WM_NCLBUTTONDOWN && wParam == HTCAPTION) {
        dialog->BeginMove();
        return 0;
    }
    return dialog->Send(message, wParam, lParam);
}

BOOL QtBackend::PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == nullptr || AsHandle(window) == nullptr) return FALSE;
    const bool posted = QMetaObject::invokeMethod(
        m_context.get(), [this, window, message, wParam, lParam] { SendMessageA(window, message, wParam, lParam); },
        Qt::QueuedConnection);
    return posted ? TRUE : FALSE;
}

// ---- timers, mouse, cursor -----------------------------------------------------------

UINT_PTR QtBackend::SetTimer(HWND window, UINT_PTR id, UINT milliseconds) {
    DialogWindow* dialog = DialogOf(window);
    if (dialog == nullptr || dialog->HasEnded()) return 0;
    return dialog->SetTimer(id, milliseconds);
}

BOOL QtBackend::KillTimer(HWND window, UINT_PTR id) {
    DialogWindow* dialog = DialogOf(window);
    return dialog != nullptr && dialog->KillTimer(id) ? TRUE : FALSE;
}

const QTimer* QtBackend::FindTimer(HWND window, UINT_PTR id) const {
    DialogWindow* dialog = DialogOf(window);
    return dialog != nullptr ? dialog->FindTimer(id) : nullptr;
}

HWND QtBackend::SetCapture(HWND window) {
    QWidget* widget = WidgetOf(window);
    if (widget == nullptr) return nullptr;
    HWND previous = m_capture;
    widget->grabMouse();
    m_capture = window;
    return previous;
}

BOOL QtBackend::ReleaseCapture() {
    if (QWidget* widget = WidgetOf(m_capture); widget != nullptr && QWidget::mouseGrabber() == widget) {
        widget->releaseMouse();
    }
    m_capture = nullptr;
    return TRUE;
}

int QtBackend::ShowCursor(BOOL show) {
    const int before = m_cursorCount;
    m_cursorCount += show != FALSE ? 1 : -1;
    // The cursor is hidden while the count is below zero.
    if (before >= 0 && m_cursorCount < 0) QApplication::setOverrideCursor(Qt::BlankCursor);
    if (before < 0 && m_cursorCount >= 0) QApplication::restoreOverrideCursor();
    return m_cursorCount;
}
