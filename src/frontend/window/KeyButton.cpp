#include "frontend/window/KeyButton.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace kv5 {

KeyButton::KeyButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAutoDefault(false);
}

// QAbstractButton's own mouse handling is bypassed on purpose: it reacts to
// the left button only and turns a release outside the button into no click.
// The key is drawn pressed from the first press to the last release.
void KeyButton::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    setDown(true);
    emit mouseDown(event->button(), event->modifiers(), event->position().toPoint());
}

void KeyButton::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->buttons() == Qt::NoButton)
        setDown(false);
    emit mouseUp(event->button(), event->modifiers(), event->position().toPoint());
}

// Moving out of the key while it is held does not undo the press.
void KeyButton::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

// Space, Enter and the like do not press a key: the events go to the parent
// as if the key did not handle the keyboard at all.
void KeyButton::keyPressEvent(QKeyEvent* event) { QWidget::keyPressEvent(event); }

void KeyButton::keyReleaseEvent(QKeyEvent* event) { QWidget::keyReleaseEvent(event); }

} // namespace kv5
