// SPDX-License-Identifier: Apache-2.0
// The picture that follows the mouse during a tree drag: a frameless window that takes
// no input, placed relative to the window the drag is locked to, hidden and shown around
// the drop highlight's changes.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QPointer>

#include <memory>

class QLabel;
class QWidget;

namespace qtui {

class DragImage {
public:
    DragImage(const QPixmap& pixmap, QPoint hotSpot);
    ~DragImage();
    DragImage(const DragImage&) = delete;
    DragImage& operator=(const DragImage&) = delete;

    // Shows the image at `at` in lock's coordinates (screen coordinates without a lock).
    void Enter(QWidget* lock, QPoint at);
    void Move(QPoint at);
    void Show(bool show);
    void Leave();
    bool IsVisible() const;
    QPoint TopLeft() const;  // on the screen

private:
    void Place(QPoint at);
    void Update();

    std::unique_ptr<QLabel> m_label;
    QPointer<QWidget> m_lock;
    QPoint m_hotSpot;
    bool m_entered = false;
    bool m_shown = true;
};

}  // namespace qtui
