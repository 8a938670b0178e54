// SPDX-License-Identifier: Apache-2.0
// What the GUI tests share.
#include "tests/gui/GuiSupport.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QWindow>

#include <sys/stat.h>

#include <cmath>

namespace guitest {

// Delegates to QTest::qWaitFor, which keeps processing events and re-checking the condition until
// it holds or kWaitMs (5000 ms) pass. The result is whether the condition held at the end.
bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kWaitMs); }

// The click is sent to the top-level QWindow, not to the widget, so Qt does its own hit testing,
// modality checks and grab handling on the way down, as for a real mouse.
void ClickThroughWindow(QWidget* target, QPoint at) {
    QWidget* top = target->window();
    // Any negative x, as in the default QPoint(-1, -1), picks the target's centre. For example, an
    // 80x24 button is clicked at (39, 11), because QRect::center rounds down over the inclusive
    // right and bottom edges.
    const QPoint local = at.x() < 0 ? target->rect().center() : at;
    // The point is mapped from the target's coordinates into the top-level window's coordinates,
    // because that is where a window-level event is delivered.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, target->mapTo(top, local));
}

// Returns the first visible top-level QMessageBox whose text matches exactly. A box that has
// already been hidden is skipped, so a step can wait for a box to go away by waiting for nullptr.
QMessageBox* FindBox(const QString& text) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible() && box->text() == text) return box;
    }
    return nullptr;
}

// Polls every 5 ms from whatever event loop is running, nested loops included. The clock for the
// first step starts here, so a script should be built just before the blocking call whose loop it
// drives.
Script::Script() {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    m_timer.start();
    m_waiting.start();
}

// Steps run in the order they are added. Returning *this lets a test chain several When calls into
// one statement.
Script& Script::When(std::function<bool()> ready, std::function<void()> action) {
    m_steps.push_back({std::move(ready), std::move(action)});
    return *this;
}

void Script::Tick() {
    // An empty script also stops its timer on the first tick.
    if (Finished()) {
        m_timer.stop();
        return;
    }
    // kWaitMs counts from construction, or from the last step that fired. On timeout the test
    // fails, and every visible window not marked kKeepOpen is closed, so the loops blocking the
    // test's own call can end.
    if (m_waiting.hasExpired(kWaitMs)) {
        ADD_FAILURE() << "script step " << m_next << " never became ready";
        m_timer.stop();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && !widget->property(kKeepOpen).toBool()) widget->close();
        }
        return;
    }
    // Only the current step is checked. A later step whose condition already holds still waits for
    // all the steps before it.
    if (!m_steps[m_next].ready()) return;
    // The action is copied, so the queued call does not refer into m_steps, whose storage may move
    // if more steps are added.
    std::function<void()> action = m_steps[m_next].action;
    ++m_next;
    // The step advances and the clock restarts before the action runs. If the action opens another
    // nested loop, the timer keeps ticking inside it and the next step can still fire.
    m_waiting.restart();
    // A zero-delay single shot runs the action from the event loop once Tick has returned, rather
    // than from inside Tick.
    QTimer::singleShot(0, action);
}

// Horizontal units are a quarter of the 6-pixel base width, rounded half away from zero. For
// example, 10 DLU gives 15 px and 7 DLU gives 10.5, which rounds to 11.
int PixelsX(int dlu) { return static_cast<int>(std::lround(dlu * 6.0 / 4.0)); }
// Vertical units are an eighth of the 13-pixel base height. For example, 14 DLU gives 22.75, which
// rounds to 23 px.
int PixelsY(int dlu) { return static_cast<int>(std::lround(dlu * 13.0 / 8.0)); }

// Both edges are converted and the size is taken as their difference, so rounding matches for
// neighbouring controls. For x = 1 and cx = 1, left is 2 and right is 3, giving a width of 1,
// whereas PixelsX(1) alone would give 2.
QRect ExpectedRect(const ControlTemplate& c) {
    const int left = PixelsX(c.x);
    const int top = PixelsY(c.y);
    return {left, top, PixelsX(c.x + c.cx) - left, PixelsY(c.y + c.cy) - top};
}

// QAbstractButton is tried first and covers push buttons, check boxes and radio buttons. Any other
// widget, such as a tree, gives an empty string, which matches a template text of nullptr once the
// caller maps it to "".
QString TextOf(const QWidget* widget) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
    if (const auto* group = qobject_cast<const QGroupBox*>(widget)) return group->title();
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    return {};
}

QProcessEnvironment ProgramEnvironment(const std::string& home) {
    const QString root = QString::fromStdString(home);
    // The runtime folder is created with mode 0700 and the mkdir result is ignored, so an existing
    // folder is fine. The config and data folders are only named, not created.
    const QString runtime = root + QStringLiteral("/runtime");
    (void)mkdir(runtime.toLocal8Bit().constData(), 0700);
    // Starts from the runner's own environment and overrides only what follows. SOFTHSM2_CONF is
    // removed, so a value in the runner's environment is not passed on to the program.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("SOFTHSM2_CONF"));
    return env;
}

}  // namespace guitest
