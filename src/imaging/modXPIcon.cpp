/*
 * Turns the resource name into ANSI bytes, then runs one load-and-send step twice, once per icon
 * size, for the window and optionally its topmost owner.
 */
#include "imaging/modXPIcon.h"

#include "winapi/User32.h"
#include "base/Win1252.h"

#include <QByteArray>

namespace kv5 {

namespace {

// The name as the ANSI string the loader takes.
QByteArray AnsiName(const QString& name)
{
    QByteArray ansi;
    ansi.reserve(name.size());
    for (QChar ch : name)
        ansi.append(static_cast<char>(AnsiCode(ch)));
    return ansi;
}

} // namespace

void SetWindowIcon(std::uint32_t hwnd, const QString& resourceName, bool ownerFlag)
{
    using namespace user32;

    // Stays 0 without the flag, which skips the first send below; a window with no owner ends up
    // here itself and gets each icon twice.
    HWND top = 0;
    if (ownerFlag)
        for (HWND current = hwnd; current != 0; current = GetWindow(current, GW_OWNER))
            top = current;

    const QByteArray name = AnsiName(resourceName);
    const auto setIcon = [&](int cxMetric, int cyMetric, WPARAM role) {
        const int cx = GetSystemMetrics(cxMetric);
        const int cy = GetSystemMetrics(cyMetric);
        // A shared icon belongs to the system, so the handle is not destroyed here.
        const HANDLE icon =
            LoadImageA(ProgramInstance(), name.constData(), IMAGE_ICON, cx, cy, LR_SHARED);
        if (top != 0)
            SendMessageA(top, WM_SETICON, role, static_cast<LPARAM>(icon));
        SendMessageA(hwnd, WM_SETICON, role, static_cast<LPARAM>(icon));
    };
    setIcon(SM_CXICON, SM_CYICON, ICON_BIG);
    setIcon(SM_CXSMICON, SM_CYSMICON, ICON_SMALL);
}

} // namespace kv5
