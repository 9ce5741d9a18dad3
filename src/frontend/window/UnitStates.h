#pragma once
// The unit's states in the window, from the LCD's context menu:
// "Uložit stav…" writes the whole unit to a .kv5state file, "Načíst stav…"
// replaces the unit with one (its memory then goes to memory.bin as any
// change does; a state whose memory differs is confirmed first), and
// "Vrátit čas…" brings back any moment of the last 10 minutes, chosen on a
// slider marked with the key presses. A return in time is one step:
// "Zpět: vrácení času" takes it back.
//
// The history behind it takes a state every 10 s and records every input
// in between (firmware/RewindHistory.h).

#include "firmware/RewindHistory.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace kv5 {

class EventHost;
class HostTimer;
class Kv5Unit;

class UnitStates : public QObject {
    Q_OBJECT
public:
    // Adds the menu's entries; the history starts with start(). `unit`,
    // `host` and `menu` must outlive it; dialogs open over `window`.
    UnitStates(EventHost& host, Kv5Unit& unit, QMenu& menu, QWidget* window);
    ~UnitStates() override;

    // Starts the history (after the unit's start-up).
    void start();

    // The unit's state to `path`: empty on success, otherwise the reason.
    QString saveTo(const QString& path);
    // The state at `path` into the unit. `confirm` is asked when its memory
    // differs from the unit's, and a No changes nothing. Empty on success
    // (or when not confirmed), otherwise the reason.
    QString loadFrom(const QString& path, const std::function<bool()>& confirm);
    // The unit as it was at `atMs` on its host's clock (see history());
    // empty on success, otherwise the reason.
    QString rewindTo(std::int64_t atMs);
    // Takes the last return in time back; false when there is none.
    bool undoRewind();
    const RewindHistory& history() const { return m_history; }

private:
    void askAndSave();
    void askAndLoad();
    void askAndRewind();
    void keepState();
    void forget();
    void warn(const QString& message);

    EventHost& m_host;
    Kv5Unit& m_unit;
    QWidget* m_window;
    RewindHistory m_history;
    std::unique_ptr<HostTimer> m_tmrHistory;
    int m_inputListener = 0;
    QAction* m_undo = nullptr;
    std::optional<state::UnitState> m_beforeRewind;
    QString m_lastFolder;
};

} // namespace kv5
