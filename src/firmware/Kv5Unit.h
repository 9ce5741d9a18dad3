#pragma once
// What every unit is, whichever way it runs: the LCD set up as the window's
// stored layout gives it (50 x 8 cells, text mode) with character set 101,
// the firmware controller on it, the start-up, and the read side that front
// ends use (what it shows, the names it shows them by, the program memory).
// Front ends hold one of its two kinds and never build an LCD or a
// controller themselves:
//   - LiveUnit (firmware/LiveUnit.h) runs the firmware's endless loop on the
//     window's host; the window's handlers press its keys inside the pumps.
//   - SteppedUnit (firmware/SteppedUnit.h) owns a virtual clock and is
//     stepped by its owner: kv5 run, kv5 serve, tests, benchmarks, fuzzing.
// This class is only their common part: it cannot be made on its own.

#include "memory/ProgramMemory.h"
#include "state/UnitState.h"

#include <QDateTime>
#include <QImage>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <variant>

namespace kv5 {

class EventHost;
class Kv5Controller;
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

    Kv5Unit(const Kv5Unit&) = delete;
    Kv5Unit& operator=(const Kv5Unit&) = delete;

    // The start-up: name lists, reset, the memory from its source, character
    // set 101. A memory file that cannot be read raises a RuntimeError.
    void startUp();

    // A power cut: the unit starts again on A1 with its memory kept.
    void powerCut();

    // --- What it shows -------------------------------------------------------
    // The screen whose passes run: 1 A1 .. 5 B4, 0 before the start-up.
    int screen() const;
    // That screen's name as the firmware names it, "A1" .. "B4"; empty
    // before the start-up.
    QString screenName() const;
    // The weekday names the LCD shows, Monday first ("Pondeli" ..); empty
    // before the start-up has built the name lists.
    QStringList dayNames() const;
    // Whether the start-up has built the name lists, which the panel needs.
    bool hasNames() const;
    // The firmware's long-press flag: set once a key has been held for the
    // long-press time, cleared by the next key down and when a screen has
    // handled the release.
    bool isLongPress() const;
    // The LCD's rows 1..8 as its buffer holds them, 50 characters each.
    QStringList rows() const;
    // The LCD's dots as its paint event shows them, each `scale` x `scale`.
    QImage image(int scale = 1) const;
    // The picture the LCD's paint event shows, as it stands (no copy of the
    // dots: a shared image).
    QImage displayImage() const;
    // The variables panel's ten lines, without line ends, and its whole text.
    QStringList panelLines() const;
    QString panelText() const;
    // The LCD's model; its DisplayChanged tells of every change of the
    // picture and the rows. A window shows it with a widget over lcd().
    LcdModel& lcd() { return *m_lcd; }
    const LcdModel& lcd() const { return *m_lcd; }

    // Listeners of the display: each runs when the LCD was drawn anew (its
    // picture, and so its rows, may differ) and, on a stepped unit, after a
    // step that changed a value of the variables panel. The id removes it.
    int addDisplayListener(std::function<void()> listener);
    void removeDisplayListener(int id);

    // The unit's clock: the local date and time it reads now.
    QDateTime clock() const;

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

    // --- Save states (state/StateFile.h) -------------------------------------
    // Everything the unit is now: a stepped unit between two of its steps,
    // the window's at the start of the step whose pump runs.
    state::UnitState saveState() const;
    // Makes the unit what `saved` holds, so that it goes on exactly as the
    // unit that saved it would: a stepped unit takes the state's clock and
    // virtual time, the window's goes on in its own time. Its memory is one
    // change, which every memory listener hears of. Empty on success;
    // otherwise why not, and nothing has changed.
    QString loadState(const state::UnitState& saved);
    // The keys held down now (bit k - 1 for key k).
    int heldKeys() const { return m_heldKeys; }

    // What reaches the unit from outside: its keys, the reset button, a
    // power cut, and a change of its memory made from outside the firmware
    // (an editor, an import). Listeners hear of each as it happens, after it
    // (the rewind history records them); the id removes one again.
    struct Input {
        enum class Kind { KeyDown, KeyUp, Reset, PowerCut, Memory };
        Kind kind;
        int key = 0; // KeyDown, KeyUp
    };
    int addInputListener(std::function<void(const Input&)> listener);
    void removeInputListener(int id);

    // The firmware itself, for the controller's own tests and the benchmarks
    // that set its state up (they include firmware/Kv5Controller.h); front
    // ends read through the calls above and never include it.
    const Kv5Controller& controller() const;
    Kv5Controller& controller();

protected:
    // Creates the LCD's model from the stored layout and the controller on
    // `host`; nothing runs until startUp. `host` must outlive the unit.
    Kv5Unit(EventHost& host, MemorySource memory);
    virtual ~Kv5Unit();

    // Key k (1..4) goes down or comes up now; the reset button, its question
    // answered Yes, now. Each kind of unit says when "now" is.
    void keyDownNow(int k);
    void keyUpNow(int k);
    void resetNow();

    // The parts of a state that depend on the kind of unit: whether the loop
    // stands in a screen's passes, the clock, the inputs on their way (into
    // `s`); how far the saved timers move on this unit's host; and taking
    // the clock and the inputs back (after the LCD, before the firmware).
    virtual bool standsInPasses() const = 0;
    virtual void saveClock(state::UnitState& s) const = 0;
    virtual std::int64_t timerShift(const state::UnitState& s) const = 0;
    virtual void restoreClock(const state::UnitState& s) = 0;

    // Runs the display listeners.
    void notifyDisplay();
    bool hasDisplayListeners() const { return !m_displayListeners.empty(); }

private:
    using Listeners = std::map<int, std::function<void()>>;
    static int add(Listeners& listeners, int& next, std::function<void()> listener);
    static void notify(const Listeners& listeners);
    void notifyInput(const Input& input);

    EventHost& m_host;
    MemorySource m_source;
    std::unique_ptr<LcdModel> m_lcd;
    std::unique_ptr<Kv5Controller> m_ctl;
    Listeners m_memoryListeners;
    Listeners m_displayListeners;
    int m_nextListener = 1;
    QMetaObject::Connection m_displayConnection;
    std::map<int, std::function<void(const Input&)>> m_inputListeners;
    int m_heldKeys = 0;
    std::int64_t m_lastDownMs = -1;
};

} // namespace kv5
