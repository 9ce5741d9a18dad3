#include "frontend/window/modXPIcon.h"

#include "imaging/IconGroup.h"

#include <QIcon>
#include <QPixmap>
#include <QStyle>
#include <QWidget>

namespace kv5 {

namespace {

// The window that owns `window`: the window of its parent, for a window of
// its own; none for a child widget.
QWidget* OwnerOf(QWidget* window)
{
    if (!window->isWindow() || !window->parentWidget())
        return nullptr;
    return window->parentWidget()->window();
}

} // namespace

void SetWindowIcon(QWidget* window, const QString& resourceName, bool ownerFlag)
{
    if (!window)
        return;
    QWidget* top = nullptr;
    if (ownerFlag)
        for (QWidget* current = window; current; current = OwnerOf(current))
            top = current;

    // The big icon first, then the small one, as the two sizes of one icon.
    QIcon icon;
    for (const QStyle::PixelMetric metric : {QStyle::PM_LargeIconSize, QStyle::PM_SmallIconSize}) {
        const int size = window->style()->pixelMetric(metric, nullptr, window);
        if (const auto loaded = LoadIconGroup(resourceName, size, size))
            icon.addPixmap(QPixmap::fromImage(loaded->image));
    }
    if (top)
        top->setWindowIcon(icon);
    window->setWindowIcon(icon);
}

} // namespace kv5
