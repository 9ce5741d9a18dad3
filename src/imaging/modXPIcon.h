#pragma once
// modXPIcon: the window icon from the program's resources.

#include <QString>
#include <cstdint>

namespace kv5 {

// Loads the icon group `resourceName` at the system's large icon size and
// sets it as the window's big icon, then loads it at the small icon size and
// sets it as the small one. With `ownerFlag`, the last window of the owner
// chain (the window itself when it has no owner) gets each icon first. The
// results are not checked: an icon that fails to load is sent as 0.
void SetWindowIcon(std::uint32_t hwnd, const QString& resourceName, bool ownerFlag);

} // namespace kv5
