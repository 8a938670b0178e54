// SPDX-License-Identifier: Apache-2.0
// What the GUI tests share: waiting, clicking the way a person does, finding boxes and
// windows, a script of steps run from inside nested loops, a joined worker thread, and
// the template geometry worked out independently of the backend.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/DialogTemplate.h"

#include <ostream>

class QMessageBox;

// QStrings in test failures, as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace guitest {

constexpr int kWaitMs = 5000;

// Processes events until the condition holds (false after kWaitMs).
bool WaitFor(const std::function<bool()>& condition);

// The environment the program itself runs in for a test: offscreen, with home (its
// runtime, config and data folders under it; the runtime folder made) as its own.
QProcessEnvironment ProgramEnvironment(const std::string& home);

// A click that takes the path a real one takes (modality and mouse grabs apply).
void ClickThroughWindow(QWidget* target, QPoint at = QPoint(-1, -1));

// The visible message box with that text, or nullptr.
QMessageBox* FindBox(const QString& text);

// The visible top-level window of that class (and object name, when given), or nullptr.
template <class T>
T* FindVisible(const QString& objectName) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* match = qobject_cast<T*>(widget);
        if (match != nullptr && match->isVisible() && (objectName.isEmpty() || match->objectName() == objectName)) {
            return match;
        }
    }
    return nullptr;
}

// A window with this property set true is left open when a script gives up (the
// client's main window, whose closing ends the process).
constexpr char kKeepOpen[] = "guitest-keep-open";

// Steps run from the event loop, each once its condition holds: how a test acts while a
// nested loop (a box, a dialog) waits in the test's own call. Each action runs from its
// own zero timer, so an action that opens a further nested loop does not stop the steps
// after it. A step that never becomes ready fails the test and closes every other window,
// so the waiting calls return.
class Script {
public:
    Script();
    Script& When(std::function<bool()> ready, std::function<void()> action);
    bool Finished() const { return m_next == m_steps.size(); }

private:
    struct Step {
        std::function<bool()> ready;
        std::function<void()> action;
    };

    void Tick();

    QTimer m_timer;
    QElapsedTimer m_waiting;
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
};

// A worker joined whatever happens to the test.
class Worker {
public:
    explicit Worker(std::function<void()> body) : m_thread(std::move(body)) {}
    ~Worker() {
        if (m_thread.joinable()) m_thread.join();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

private:
    std::thread m_thread;
};

// Dialog units to pixels, worked out here with the 6 x 13 base units.
int PixelsX(int dlu);
int PixelsY(int dlu);
QRect ExpectedRect(const ControlTemplate& c);

// The text a control shows: button, edit, group box or label.
QString TextOf(const QWidget* widget);

// Parameterised cases named by their `name` member.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

}  // namespace guitest
