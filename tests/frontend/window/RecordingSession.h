#pragma once
// The window on the virtual clock with its script recorder at hand: the LCD
// menu's entries by name, a recording started through the menu, and key
// presses of any length with any gap after them.

#include "frontend/window/LcdContextMenu.h"
#include "frontend/window/WindowSession.h"

#include <QAction>
#include <QMenu>

namespace kv5::windowtest {

class RecordingSession : public WindowSession {
protected:
    // The entry of the LCD's context menu named `text`.
    QAction& MenuEntry(const QString& text)
    {
        for (QAction* action : form->LCD().findChild<LcdContextMenu*>()->menu().actions())
            if (action->text() == text)
                return *action;
        ADD_FAILURE() << "no menu entry " << text.toStdString();
        static QAction none;
        return none;
    }
    // "Nahrát skript…" at `ms`, its file dialog answered with `name` in the
    // session's folder.
    void RecordAt(std::int64_t ms, const QString& name)
    {
        host.queueSaveFile(dir.file(name));
        At(ms, [this] { MenuEntry(QStringLiteral("Nahrát skript…")).trigger(); });
    }
    void StopAt(std::int64_t ms)
    {
        At(ms, [this] { MenuEntry(QStringLiteral("Ukončit nahrávání")).trigger(); });
    }
    // Key k held holdMs from `t`; returns the time gapMs after its release.
    std::int64_t Key(int k, std::int64_t t, int holdMs, int gapMs)
    {
        Press(form->cmdT(k), t, holdMs);
        return t + holdMs + gapMs;
    }
    QStringList ScriptLines(const QString& name) { return QString::fromUtf8(dir.read(name)).split(QLatin1Char('\n')); }
};

} // namespace kv5::windowtest
