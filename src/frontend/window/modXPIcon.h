#pragma once
// modXPIcon: the window icon from the program's resources.

#include <QString>

class QWidget;

namespace kv5 {

// Loads the icon group `resourceName` at the large icon size of the window's
// style and sets it as the window's big icon, then loads it at the small
// icon size and sets it as the small one. With `ownerFlag`, the last window
// of the owner chain (the window itself when it has no owner) gets the icons
// too; a window's owner is the window its parent belongs to, for a window of
// its own (a dialog over its main window). The results are not checked: an
// icon that fails to load is left out.
void SetWindowIcon(QWidget* window, const QString& resourceName, bool ownerFlag);

} // namespace kv5
