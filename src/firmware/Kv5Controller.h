#pragma once
// The KV5 firmware: program memory, selection and input state, the endless
// main loop with its five screens (A1 home, B1 view, B2 assignment, B3 time
// slot, B4 start time), the short/long key protocol, and memory.bin.

#include "base/Bool16.h"
#include "base/RuntimeError.h"
#include "host/EventHost.h"
#include "memory/MemoryFile.h"
#include "memory/ProgramMemory.h"

#include <QString>
#include <QStringList>
#include <QTime>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

namespace kv5 {

class LcdModel;
namespace state {
struct ControllerState;
}

class Kv5Controller {
public:
    // The screen numbers that lState holds.
    static constexpr std::int32_t A1 = 1; // home screen with the clock
    static constexpr std::int32_t B1 = 2; // view of the assigned programs
    static constexpr std::int32_t B2 = 3; // room, day and program
    static constexpr std::int32_t B3 = 4; // a time slot of the program
    static constexpr std::int32_t B4 = 5; // the slot's start hour and minute

    // Creates the state with every value 0 and the long-press timer on
    // `host` (interval 1000 ms, disabled). Both `host` and `lcd` must outlive
    // the controller.
    Kv5Controller(EventHost& host, LcdModel& lcd);
    ~Kv5Controller();
    Kv5Controller(const Kv5Controller&) = delete;
    Kv5Controller& operator=(const Kv5Controller&) = delete;

    // --- Program memory -------------------------------------------------
    // Read it freely; write it only through ChangeMemory, so that whoever
    // keeps memory.bin up to date hears of every change.
    ProgramMemory memory;
    Table2D<std::int32_t, kRooms, kDays>& lAssignment = memory.lAssignment;
    Table2D<TimeSlot, kPrograms, kSlotsPerProgram>& tSlots = memory.tSlots;

    // --- Selection and input ---------------------------------------------
    std::int32_t lState = 0;     // 1 A1, 2 B1, 3 B2, 4 B3, 5 B4
    std::int32_t lKeyUp = 0;     // button released last and not yet handled
    std::int32_t lLastKey = 0;   // button pressed last
    Bool16 bLongPress = False16; // the press lKeyUp reports was long
    std::int32_t lRoom = 0;
    std::int32_t lDay = 0;
    std::int32_t lProgram = 0;
    std::int32_t lSlot = 0;
    std::int32_t lTemperature = 0; // display copy of the selected slot
    std::uint8_t bytHour = 0;      // display copy
    std::uint8_t bytMinute = 0;    // display copy
    Bool16 bRefresh = False16;     // the running screen stops and starts again

    // --- Name lists (zero-based) -----------------------------------------
    QStringList sKeyNames;   // by button number 0..4
    QStringList sStateNames; // by screen number - 1
    QStringList sDayNames;   // by weekday - 1

    // The one-shot long-press timer: interval 1000 ms, disabled when made.
    std::unique_ptr<HostTimer> tmrLongKeyPress;

    // The start-up sequence: the name lists, the reset, the program memory
    // from memoryPath, and screen A1. The main loop is the caller's next step.
    void StartUp();
    // Builds the three name lists by splitting their texts at the commas.
    void BuildNameLists();
    // Puts memory and selection into their start state and asks the running
    // screen to restart (as A1). lLastKey is kept.
    void ResetEmulator();
    // The power cut off and on again: everything but the memory starts as at
    // the start-up (the selection, the last key, the long-press timer, the
    // clock's colon), and the running screen restarts as A1.
    void PowerCut();

    // --- Key protocol (the window's cmdT1..cmdT4 handlers call these) -----
    void cmdT_MouseDown(int k);
    void cmdT_MouseUp(int k);
    void tmrLongKeyPress_Timer();

    // --- Main loop ----------------------------------------------------------
    // The firmware's endless loop. Never returns; it is left only by the
    // program ending inside one of its pumps.
    [[noreturn]] void RunMainLoop();
    // Steps 1 to 5 of the outer loop: clears the LCD, pumps, sleeps 1 ms,
    // drops a pending release and starts the screen that lState names
    // (soft keys, title, set-up). False when lState names no screen.
    bool StartScreen();
    // One pass of the screen started last: pump, sleep 1 ms, the refresh
    // test and the screen's own work. False when the screen is left, so that
    // the outer loop starts again.
    bool RunPass();

    // Writes a soft-key label of button lKey (1..4) on line lLine (1 long,
    // 2 short). An empty label becomes 11 spaces, in the caller's variable too.
    void WriteSoftKey(std::int32_t lKey, std::int32_t lLine, QString& sLabel);
    void WriteSoftKey(std::int32_t lKey, std::int32_t lLine, QString&& sLabel);

    // --- The memory file (memoryPath, by default memory.bin in the working
    // directory) -------------------------------------------------------------
    QString memoryPath = kDefaultMemoryFile;
    // Loads the program memory when the directory holds a regular file named
    // exactly as memoryPath names it; a failure raises a run-time error.
    void LoadMemory();
    // Replaces the memory file with the whole program memory so that it is
    // always either the old one or the complete new one; a failure raises a
    // run-time error and leaves the old file as it was.
    void SaveMemory();

    // --- What a front end shows (the window's panel, the kv5 tool) ----------
    // The screen whose passes run now: lState as the main loop last started
    // it, 0 before the first start.
    std::int32_t RunningScreen() const { return m_running; }
    // The name of screen lState ("A1" .. "B4"); error 9 outside 1..5.
    QString StateName() const;
    // The name of button lLastKey ("Žádná", "Tl.1" .. "Tl.4"); error 9 outside 0..4.
    QString LastKeyName() const;
    bool IsLongPress() const { return IsTrue(bLongPress); }
    // The variables panel: ten lines of label and value, without line ends.
    // The name lists must have been built.
    QStringList VariablesLines() const;
    // The panel's text: the ten lines, each ending in CR LF.
    QString VariablesText() const;

    // --- Changes of the program memory ------------------------------------
    // Every writer of `memory` (the B2, B3 and B4 steps, the reset, an
    // editor) runs its edit through ChangeMemory. When the edit left the
    // memory different, the handler runs once, after the edit. Loading the
    // file is not a change: it makes the memory what the file already holds.
    template <class Edit>
    void ChangeMemory(Edit&& edit);
    // The handler of ChangeMemory; an empty one clears it.
    void setMemoryChangedHandler(std::function<void()> handler) { m_onMemoryChanged = std::move(handler); }

    // --- Passes that change nothing -----------------------------------------
    // Everything of the controller that a pass reads or writes, with the
    // number of changes of the memory. A pass reads nothing else but the LCD,
    // the events its pump delivers, and the time of day, of which it uses
    // only the second (SecondChanged). So when a pass that ran no event began
    // and ended in the same state, with the LCD's state as it was, every
    // pass after it that begins in that state, delivers no event and reads
    // the clock in the same second changes nothing either (the stepped unit
    // skips them).
    struct PassState {
        std::array<std::int32_t, 16> values{};
        std::array<const void*, 5> strings{}; // texts held: the same address and size is the same text
        std::array<qsizetype, 5> sizes{};
        std::array<std::int32_t, 10> rowKeys{};
        std::uint64_t memoryChanges = 0;
        bool operator==(const PassState&) const = default;
    };
    PassState PassStateNow() const;

    // The local date and time of the clock the firmware reads.
    QDateTime LocalDateTime() const { return m_host.localDateTime(); }

    // The time-of-day text of the once-a-second redraws.
    static QString TimeText(const QTime& t);

    // --- A saved unit (state/UnitState.h) ----------------------------------
    // The selection and input variables, where the loop stands and the
    // long-press timer; the program memory is the unit's to save. inScreen:
    // the next step of the loop is a pass (true) or a screen's start.
    void CaptureState(state::ControllerState& out, bool inScreen) const;
    // Puts them back; returns inScreen. The name lists must have been built.
    // Inside a pump of the main loop (the window's menu), the pass or
    // screen start that pumps ends with the pump, and the loop goes on from
    // where the state stood.
    bool RestoreState(const state::ControllerState& in);
    // Whether the main loop runs a screen's passes (true) or is starting a
    // screen, for a state saved from inside one of its pumps.
    bool InPasses() const { return m_bInPasses; }
    bool InMainLoop() const { return m_bInMainLoop; }

private:
    // The selection and input values of the start-up, screen A1, and the
    // request that the running screen restart.
    void ResetSelection();
    struct SoftKey {
        std::int32_t lKey;
        std::int32_t lLine;
        QString sLabel;
    };
    // What a screen writes once when it starts: its soft keys in the order
    // given, then its title centred in row 2.
    void WriteFrame(std::initializer_list<SoftKey> softKeys, const QString& title);
    void LeaveTo(std::int32_t state);
    bool ShortPress(std::int32_t k) const;
    bool LongPress(std::int32_t k) const;
    bool AnyPress(std::int32_t k) const { return lKeyUp == k; }
    void ClearPress();
    // Once a second (and at the first pass): true when the time text has
    // changed since the last redraw; remembers the new text.
    bool SecondChanged(QTime& now);
    TimeSlot& SelectedSlot();
    // ChangeMemory on the selected slot (lProgram, lSlot).
    template <class Edit>
    void ChangeSlot(Edit&& edit);
    QString RoomDayRow(int trailingSpaces) const;
    QString ProgramText() const;

    void StartA1();
    void StartB1();
    void StartB2();
    void StartB3();
    void StartB4();
    bool StepA1();
    bool StepB1();
    bool StepB2();
    bool StepB3();
    bool StepB4();

    // A row text built again only when what it shows has changed: B2, B3
    // and B4 write their rows on every 1 ms pass, and building the text
    // would cost more than the write of an unchanged row.
    // The key is every value the text shows, read on each pass, so that an
    // edit from outside the screen (an editor's ChangeMemory, a memory
    // loaded whole, a renamed day) shows on the next pass.
    struct CachedRow {
        std::array<std::int32_t, 5> key{};
        QString name; // a name the text shows, if any
        bool built = false;
        QString text;
        template <class Build>
        const QString& get(const std::array<std::int32_t, 5>& now, Build build, const QString& shownName = {})
        {
            if (!built || key != now || name != shownName) {
                text = build();
                key = now;
                name = shownName;
                built = true;
            }
            return text;
        }
    };

    EventHost& m_host;
    LcdModel& m_lcd;
    std::int32_t m_running = 0; // the screen whose passes RunPass runs
    QString m_sLastTime;        // sLastTime: time text at the last redraw
    // The second of the day that m_sLastTime stands for, so that a pass in
    // the same second needs no text.
    int m_iLastSecond = -1;
    std::array<CachedRow, 2> m_rows; // rows 4 and 5 of the running screen
    Bool16 m_bColon = False16;       // bColon: the clock shows its separator
    // The main loop's own: it runs passes, it is inside one of its pumps, and
    // a state was restored during that pump (the loop then goes on with
    // passes, or with a screen's start).
    bool m_bInMainLoop = false;
    bool m_bInPasses = false;
    bool m_bPumping = false;
    bool m_bRestoredInPump = false;
    bool m_bRestoredInScreen = false;
    // Pumps the host's events; true when a state was restored meanwhile.
    bool PumpAndRestored();
    std::function<void()> m_onMemoryChanged;
    std::uint64_t m_memoryChanges = 0;
};

template <class Edit>
void Kv5Controller::ChangeMemory(Edit&& edit)
{
    const ProgramMemory before = memory;
    edit(memory);
    if (memory != before) {
        ++m_memoryChanges;
        if (m_onMemoryChanged)
            m_onMemoryChanged();
    }
}

} // namespace kv5
