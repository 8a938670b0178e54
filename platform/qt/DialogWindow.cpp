// SPDX-License-Identifier: Apache-2.0
// The dialog window: messages to the procedure, Enter/Esc, timers, window move.
#include "DialogWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "Cp1252.h"
#include "DialogFont.h"
#include "DialogUnits.h"
#include "PasswordFields.h"

namespace qtui {
namespace {

// The shortest period a window timer keeps, as the platform's own timers do.
constexpr UINT kMinimumTimerPeriod = 10;

// Rounds the position to the nearest pixel and packs it as the mouse messages expect, x in the low
// word and y in the high word: (12.6, 40.2) becomes x 13, y 40.
LPARAM MouseLParam(const QPointF& position) {
    const QPoint p = position.toPoint();
    return MAKELPARAM(p.x(), p.y());
}

// A window with an owner is a Qt::Dialog, one without is a top-level window. The customize hint
// shows only the hints set here, so there is a title but no minimize or maximize button, and a
// close button only when the template has a close box.
Qt::WindowFlags DialogFlags(const DialogTemplate& dialogTemplate, bool owned) {
    Qt::WindowFlags flags = owned ? Qt::Dialog : Qt::Window;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint;
    if (dialogTemplate.hasCloseBox) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    return flags;
}

}  // namespace

// The size comes from the fixed base units, not from the font's metrics, so the font chosen here
// never changes the window's size. m_template is a reference, so the template must outlive the
// window.
DialogWindow::DialogWindow(const DialogTemplate& dialogTemplate, DLGPROC proc, WindowHandle* self, QWidget* owner)
    : QWidget(owner, DialogFlags(dialogTemplate, owner != nullptr)),
      m_template(dialogTemplate),
      m_proc(proc),
      m_self(self) {
    setFont(DialogFont(dialogTemplate.fontPoints));
    setFixedSize(DluToPixelsX(dialogTemplate.cx), DluToPixelsY(dialogTemplate.cy));
    setWindowTitle(FromCp1252(dialogTemplate.caption));
    setObjectName(QStringLiteral("dialog-%1").arg(dialogTemplate.id));
}

// Password fields are also wiped when the window is destroyed without End having been called.
DialogWindow::~DialogWindow() { ClearPasswordFields(*this); }

// The handle is kept even without a widget, so FindControl still finds it. The filter lets
// EnabledChange refresh the control's mouse transparency later.
void DialogWindow::AddControl(WindowHandle* control, bool takesClicks) {
    m_controls.push_back(control);
    QWidget* widget = control->Widget();
    if (widget == nullptr) return;
    if (takesClicks) m_clickable.push_back(widget);
    widget->installEventFilter(this);
    UpdateMouseTransparency(widget);
}

void DialogWindow::UpdateMouseTransparency(QWidget* control) {
    // A disabled control lets the mouse through to the window, as the platform's do: a
    // press on it may start a window move.
    const bool clickable = std::find(m_clickable.begin(), m_clickable.end(), control) != m_clickable.end();
    // A control not registered as clickable is always transparent; a clickable one is transparent
    // only while disabled.
    control->setAttribute(Qt::WA_TransparentForMouseEvents, !clickable || !control->isEnabled());
}

bool DialogWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::EnabledChange && watched->isWidgetType()) {
        UpdateMouseTransparency(static_cast<QWidget*>(watched));
    }
    // The event is never swallowed: the control still gets its EnabledChange.
    return QWidget::eventFilter(watched, event);
}

WindowHandle* DialogWindow::FindControl(int id) const {
    // Linear search in template order; with duplicate ids the first control wins.
    auto it = std::find_if(m_controls.begin(), m_controls.end(), [id](const WindowHandle* c) { return c->Id() == id; });
    return it != m_controls.end() ? *it : nullptr;
}

WindowHandle* DialogWindow::HandleOf(const QWidget* widget) const {
    if (widget == nullptr) return nullptr;
    if (widget == this) return m_self;
    auto it = std::find_if(m_controls.begin(), m_controls.end(),
                           [widget](const WindowHandle* c) { return c->Widget() == widget; });
    return it != m_controls.end() ? *it : nullptr;
}

// m_defaultButton is a QPointer, so a deleted button reads as null and PressEnter skips it.
void DialogWindow::SetDefaultButton(QPushButton* button) {
    m_defaultButton = button;
    if (button != nullptr) button->setDefault(true);
}

WindowHandle* DialogWindow::FirstTabStop() const {
    for (WindowHandle* control : m_controls) {
        const QWidget* widget = control->Widget();
        // StrongFocus includes TabFocus and ClickFocus does not, so controls built without
        // CS_TABSTOP are passed over.
        if (widget != nullptr && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) != 0) return control;
    }
    return nullptr;
}

// With no procedure, or when the procedure throws, the answer is 0; a throw is also logged with
// the dialog id and message number.
INT_PTR DialogWindow::Send(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_proc == nullptr) return 0;
    try {
        return m_proc(m_self, message, wParam, lParam);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keldar: dialog %d: message 0x%04x failed: %s\n", m_template.id, message, e.what());
    } catch (...) {
        std::fprintf(stderr, "keldar: dialog %d: message 0x%04x failed\n", m_template.id, message);
    }
    return 0;
}

void DialogWindow::SendCommand(int id, unsigned code, HWND control) {
    // The control id goes in the low word, the notification code in the high word, and the
    // control's handle in lParam.
    Send(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), code), reinterpret_cast<LPARAM>(control));
}

// A second call changes nothing and keeps the first result. Passwords are cleared and timers
// stopped before hiding and emitting, so no tick reaches the procedure after `ended`.
bool DialogWindow::End(INT_PTR result) {
    if (m_ended) return false;
    m_ended = true;
    m_result = result;
    // What was typed into a password field goes with the dialog.
    ClearPasswordFields(*this);
    for (auto& [id, timer] : m_timers) timer->stop();
    if (m_moving) m_moving = false;
    hide();
    emit ended();
    return true;
}

UINT_PTR DialogWindow::SetTimer(UINT_PTR id, UINT milliseconds) {
    // operator[] inserts a null slot on first use, so each id gets one timer and one connection. A
    // period below 10 ms runs at 10: 0 becomes 10.
    QTimer*& timer = m_timers[id];
    if (timer == nullptr) {
        timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this, id] { Send(WM_TIMER, id, 0); });
    }
    timer->start(static_cast<int>(std::max(milliseconds, kMinimumTimerPeriod)));
    // Id 0 is reported as 1, although its timer stays stored under 0.
    return id != 0 ? id : 1;
}

bool DialogWindow::KillTimer(UINT_PTR id) {
    auto it = m_timers.find(id);
    // An unknown id or an already stopped timer answers false.
    if (it == m_timers.end() || !it->second->isActive()) return false;
    // Stopped, not deleted: the procedure usually kills the timer from its own tick.
    it->second->stop();
    return true;
}

const QTimer* DialogWindow::FindTimer(UINT_PTR id) const {
    auto it = m_timers.find(id);
    // A stopped timer is still returned.
    return it != m_timers.end() ? it->second : nullptr;
}

void DialogWindow::PressEnter() {
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    // A focused push button of this dialog takes Enter before the default button; a button
    // belonging to another window is ignored.
    if (focused != nullptr && HandleOf(focused) != nullptr && focused->isEnabled()) {
        focused->click();
        return;
    }
    if (m_defaultButton != nullptr && m_defaultButton->isEnabled()) m_defaultButton->click();
}

// Sent even when the template has no cancel button; the control handle is null.
void DialogWindow::PressEscape() { SendCommand(IDCANCEL, BN_CLICKED, nullptr); }

void DialogWindow::BeginMove() {
    // Only a press that is still held can move the window.
    if (m_ended || (QGuiApplication::mouseButtons() & Qt::LeftButton) == 0) return;
    // A window manager that can move the window takes over; otherwise the window follows
    // the mouse itself until the button is released.
    QWindow* window = windowHandle();
    if (window != nullptr && window->startSystemMove()) return;
    m_moving = true;
    // The press position saved by mousePressEvent is the origin that mouseMoveEvent measures from.
    m_moveStartWindow = pos();
}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            PressEnter();
            return;
        case Qt::Key_Escape:
            PressEscape();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void DialogWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressGlobal = event->globalPosition().toPoint();
    Send(WM_LBUTTONDOWN, kMouseLeftButton, MouseLParam(event->position()));
}

void DialogWindow::mouseMoveEvent(QMouseEvent* event) {
    if (m_moving) {
        // Window start (100,50), press at (300,200), mouse now at (310,195): the window moves to
        // (110,45). No WM_MOUSEMOVE reaches the procedure during a move.
        move(m_moveStartWindow + (event->globalPosition().toPoint() - m_pressGlobal));
        return;
    }
    const WPARAM keys = (event->buttons() & Qt::LeftButton) != 0 ? kMouseLeftButton : 0;
    Send(WM_MOUSEMOVE, keys, MouseLParam(event->position()));
}

void DialogWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The release that ends a move is not reported as WM_LBUTTONUP.
    if (m_moving) {
        m_moving = false;
        return;
    }
    Send(WM_LBUTTONUP, 0, MouseLParam(event->position()));
}

void DialogWindow::closeEvent(QCloseEvent* event) {
    // The window is never closed by Qt: the procedure decides (EndDialog).
    event->ignore();
    if (m_ended) return;
    // A procedure that answers FALSE to WM_CLOSE and does not end the dialog gets Esc's IDCANCEL
    // instead.
    if (Send(WM_CLOSE, 0, 0) == FALSE && !m_ended) PressEscape();
}

void DialogWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // firstPainted is emitted once, after the first paint has been drawn.
    if (m_painted) return;
    m_painted = true;
    emit firstPainted();
}

}  // namespace qtui
