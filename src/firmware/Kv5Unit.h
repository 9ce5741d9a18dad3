#pragma once
// The unit that every front end drives: the LCD set up as the window's stored
// layout gives it (50 x 8 cells, text mode) with character set 101, the
// firmware controller on it, and the start-up, all on the event host given.
// Front ends press its keys, run it, read what it shows and change its
// memory through here; none of them builds an LCD or a controller itself.

#include "firmware/Kv5Controller.h"
#include "memory/ProgramMemory.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <variant>

namespace kv5 {

class EventHost;
class VirtualEventHost;
class LcdModel;

class Kv5Unit {
public:
    // Where the memory comes from at the start-up: nothing (empty memory), a
    // memory file read as memory.bin is (its path; a missing file leaves the
    // memory empty), or a value.
    struct MemoryFilePath {
        QString path;
    };
    using MemorySource = std::variant<std::monostate, MemoryFilePath, ProgramMemory>;

    // The start-up up to the first screen drawn on the virtual host: A1
    // starts, the pending refresh of the reset starts it again, and its first
    // pass draws the clock.
    static constexpr std::int64_t kStartUpMs = 4;

    // Creates the LCD's model from the stored layout and the controller;
    // nothing runs until startUp. `host` must outlive the unit. A window
    // shows the LCD with a widget over lcd().
    Kv5Unit(EventHost& host, MemorySource memory);
    ~Kv5Unit();
    Kv5Unit(const Kv5Unit&) = delete;
    Kv5Unit& operator=(const Kv5Unit&) = delete;

    // The start-up: name lists, reset, the memory from its source, character
    // set 101. A memory file that cannot be read raises a RuntimeError.
    void startUp();

    // --- Running ---------------------------------------------------------
    // The firmware's endless loop on a host with its own event loop (the
    // window). Left only by the program ending inside one of its pumps.
    [[noreturn]] void runMainLoop();
    // On the virtual host only: runs the loop one step at a time (a screen's
    // start, or one pass: each pumps once and sleeps 1 ms) for `ms` of
    // virtual time, so that a run can stop between any two passes.
    void runFor(std::int64_t ms);
    // Steps until `done` holds after a step (at once included), for at most
    // `ms`. True when it held.
    bool runUntil(std::int64_t ms, const std::function<bool()>& done);

    // --- Input -------------------------------------------------------------
    // Key k (1..4) goes down or comes up now.
    void keyDown(int k);
    void keyUp(int k);
    // The reset button, its question answered Yes.
    void reset();
    // A power cut: the unit starts again on A1 with its memory kept.
    void powerCut();

    // --- What it shows -------------------------------------------------------
    // The screen whose passes run: 1 A1 .. 5 B4, 0 before the start-up.
    int screen() const;
    // The LCD's rows 1..8 as its buffer holds them, 50 characters each.
    QStringList rows() const;
    // The LCD's dots as its paint event shows them, each `scale` x `scale`.
    QImage image(int scale = 1) const;
    // The variables panel's ten lines, without line ends, and its whole text.
    QStringList panelLines() const;
    QString panelText() const;
    // The LCD's model; its DisplayChanged tells of every change of the
    // picture and the rows.
    LcdModel& lcd() { return *m_lcd; }
    const LcdModel& lcd() const { return *m_lcd; }

    // --- The program memory --------------------------------------------------
    const ProgramMemory& memory() const;
    // Runs `edit` on the memory through the controller's ChangeMemory: every
    // listener hears of a change that leaves the memory different.
    void changeMemory(const std::function<void(ProgramMemory&)>& edit);
    // Makes the memory `memory` (one change).
    void setMemory(const ProgramMemory& memory);
    // Adds a listener of memory changes; the id removes it again.
    int addMemoryListener(std::function<void()> listener);
    void removeMemoryListener(int id);
    // The memory file of the source (empty without one), and its save: the
    // whole memory replaces the file, or a RuntimeError says why not.
    QString memoryFilePath() const;
    void saveMemoryFile();

    // The firmware's state, read by the front ends (the weekday names, the
    // screen names); the controller's own tests also set it up through here.
    const Kv5Controller& controller() const { return *m_ctl; }
    Kv5Controller& controller() { return *m_ctl; }

private:
    void step();

    EventHost& m_host;
    VirtualEventHost* m_virtualHost; // the host, when it is the virtual one
    MemorySource m_source;
    std::unique_ptr<LcdModel> m_lcd;
    std::unique_ptr<Kv5Controller> m_ctl;
    bool m_inScreen = false; // a screen was started and its passes run
    std::map<int, std::function<void()>> m_listeners;
    int m_nextListener = 1;
};

} // namespace kv5
