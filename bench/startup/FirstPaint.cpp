// SPDX-License-Identifier: Apache-2.0
// The first paint of a top-level window.
#include "bench/startup/FirstPaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

bool FirstPaint::eventFilter(QObject* watched, QEvent* event) {
    if (m_seen || event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow()) return false;
    m_seen = true;
    // Queued: the call comes once this paint has been handled and flushed.
    const QPointer<QWidget> window(widget);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this, window] { m_painted(window.data()); }, Qt::QueuedConnection);
    return false;
}
