// SPDX-License-Identifier: Apache-2.0
// The drag image window.
#include "DragImage.h"

#include <QLabel>
#include <QWidget>

namespace qtui {

// The label has no parent, so it is a top-level window. Its tool-tip type and input flags let it
// float over the lock window without taking the mouse, the keyboard or the focus from the drag.
DragImage::DragImage(const QPixmap& pixmap, QPoint hotSpot)
    : m_label(std::make_unique<QLabel>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                                                    Qt::WindowDoesNotAcceptFocus)),
      m_hotSpot(hotSpot) {
    m_label->setPixmap(pixmap);
    m_label->resize(pixmap.size());
    m_label->setAttribute(Qt::WA_ShowWithoutActivating);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Three quarters opaque, so whatever lies under the dragged picture stays partly visible.
    m_label->setWindowOpacity(0.75);
    m_label->setObjectName(QStringLiteral("drag-image"));
}

DragImage::~DragImage() = default;

void DragImage::Enter(QWidget* lock, QPoint at) {
    m_lock = lock;
    m_entered = true;
    // The label is placed before Update shows it, so it first appears at the drag point rather
    // than at its last position.
    Place(at);
    Update();
}

void DragImage::Move(QPoint at) {
    // A move before Enter or after Leave is ignored, and the label keeps its last position.
    if (!m_entered) return;
    Place(at);
}

void DragImage::Show(bool show) {
    m_shown = show;
    Update();
}

void DragImage::Leave() {
    m_entered = false;
    m_lock = nullptr;
    Update();
}

bool DragImage::IsVisible() const { return m_label->isVisible(); }

QPoint DragImage::TopLeft() const { return m_label->pos(); }

void DragImage::Place(QPoint at) {
    // m_lock is a QPointer, so a destroyed lock window reads as null and `at` is then taken as
    // screen coordinates. Example: lock origin at screen (100,200), at (10,5), hot spot (4,4) puts
    // the top-left at (106,201).
    const QPoint screen = m_lock != nullptr ? m_lock->mapToGlobal(at) : at;
    m_label->move(screen - m_hotSpot);
}

// Visible only while both entered and shown. Show(true) before Enter leaves it hidden until Enter.
void DragImage::Update() { m_label->setVisible(m_entered && m_shown); }

}  // namespace qtui
