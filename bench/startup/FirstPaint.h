// SPDX-License-Identifier: Apache-2.0
// Watches every event of the application for the first paint of a top-level window and
// calls back once that paint has been done (from the event loop, right after it).
#pragma once

#include <QObject>

#include <functional>
#include <utility>

class QWidget;

class FirstPaint : public QObject {
public:
    explicit FirstPaint(std::function<void(QWidget*)> painted) : m_painted(std::move(painted)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(QWidget*)> m_painted;
    bool m_seen = false;
};
