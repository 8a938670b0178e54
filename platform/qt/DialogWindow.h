// SPDX-License-Identifier: Apache-2.0
// One window built from a dialog template: it calls the dialog procedure with the
// window's messages (commands, notifications, timer ticks, mouse messages, close), keeps
// its controls' handles and its timers, presses buttons for Enter and Esc, and follows
// the mouse when the procedure asks for a window move.
#pragma once

#include <QEvent>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

#include "WindowHandle.h"
#include "platform/DialogTemplate.h"
#include "platform/Platform.h"

class QPushButton;
class QTimer;

namespace qtui {

// Mouse-message key state: the left button is down.
constexpr WPARAM kMouseLeftButton = 0x0001;

class DialogWindow final : public QWidget {
    Q_OBJECT

public:
    DialogWindow(const DialogTemplate& dialogTemplate, DLGPROC proc, WindowHandle* self, QWidget* owner);
    ~DialogWindow() override;

    WindowHandle* Handle() const { return m_self; }
    const DialogTemplate& Template() const { return m_template; }

    // Controls, in template order. A control that takes clicks takes them only while it
    // is enabled; a press on any other control is a press on the window itself.
    void AddControl(WindowHandle* control, bool takesClicks);
    const std::vector<WindowHandle*>& Controls() const { return m_controls; }
    WindowHandle* FindControl(int id) const;
    WindowHandle* HandleOf(const QWidget* widget) const;
    void SetDefaultButton(QPushButton* button);
    // The control that takes the focus first: the first enabled tab stop, or nullptr.
    WindowHandle* FirstTabStop() const;

    // Calls the dialog procedure; no exception leaves it.
    INT_PTR Send(UINT message, WPARAM wParam, LPARAM lParam);
    void SendCommand(int id, unsigned code, HWND control);

    // Ends the dialog: hidden at once, timers stopped, `ended` emitted. False when it has
    // ended already.
    bool End(INT_PTR result);
    bool HasEnded() const { return m_ended; }
    INT_PTR Result() const { return m_result; }

    // One timer per id; arming it again replaces its period. Ticks reach the procedure
    // as WM_TIMER through the event loop.
    UINT_PTR SetTimer(UINT_PTR id, UINT milliseconds);
    bool KillTimer(UINT_PTR id);
    const QTimer* FindTimer(UINT_PTR id) const;

    void PressEnter();
    void PressEscape();
    // The caption was grabbed (WM_NCLBUTTONDOWN, HTCAPTION): the window follows the mouse
    // until the button is released.
    void BeginMove();
    bool IsMoving() const { return m_moving; }

signals:
    void ended();
    void firstPainted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    const DialogTemplate& m_template;
    DLGPROC m_proc;
    WindowHandle* m_self;
    void UpdateMouseTransparency(QWidget* control);

    std::vector<WindowHandle*> m_controls;
    std::vector<QWidget*> m_clickable;
    QPointer<QPushButton> m_defaultButton;
    std::map<UINT_PTR, QTimer*> m_timers;  // children of this window
    bool m_ended = false;
    INT_PTR m_result = 0;
    bool m_painted = false;
    bool m_moving = false;
    QPoint m_pressGlobal;
    QPoint m_moveStartWindow;
};

}  // namespace qtui
