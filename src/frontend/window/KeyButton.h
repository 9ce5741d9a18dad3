#pragma once
// KeyButton: a push button that stands for one of the unit's keys. It reports
// mouse-down and mouse-up for every mouse button alike, and nothing else: it
// takes no focus and ignores the keyboard, so a key can only be pressed with
// the mouse. While a mouse button is held, Qt sends the release to the widget
// the press began on, wherever the pointer is then, so every mouseDown of a
// key is followed by a mouseUp of the same key.

#include <QPushButton>

namespace kv5 {

class KeyButton : public QPushButton {
    Q_OBJECT
public:
    explicit KeyButton(const QString& caption, QWidget* parent = nullptr);

signals:
    // `button` is the mouse button, `shift` the keyboard modifiers, `pos` the
    // pointer in the key's own coordinates.
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos);
    void mouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos);
    // A long press asked for without the mouse (the key's accessible action).
    void longPressRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};

} // namespace kv5
