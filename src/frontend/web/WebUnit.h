#pragma once
// One unit as the server runs it: a stepped unit (firmware/SteppedUnit.h),
// paced to the wall clock by its owner. The owner calls runUntil() with the unit time
// it should have reached; the unit runs its 1 ms passes up to there, as fast
// as it can, so a unit that nobody watched catches up at the speed of
// `kv5 run` when it is looked at again.
//
// Key halves and the reset reach the firmware as a click does, in a pump 1 ms
// later. Changes of what it shows set a flag that the owner takes with
// takeDisplayChanged(), so finding nothing new costs nothing.

#include "frontend/web/WebProtocol.h"
#include "memory/ProgramMemory.h"

#include <QDateTime>
#include <QImage>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace kv5 {
class EventHost;
}

namespace kv5::web {

class WebUnit {
public:
    // Starts the unit at local date and time `start`, with an empty memory or
    // the memory file `memoryFile` (read as the emulator reads memory.bin; a
    // failure raises a RuntimeError), up to its first screen, A1.
    explicit WebUnit(const QDateTime& start, const QString& memoryFile = {});
    ~WebUnit();
    WebUnit(const WebUnit&) = delete;
    WebUnit& operator=(const WebUnit&) = delete;

    // Virtual milliseconds since the unit was made.
    std::int64_t nowMs() const;
    // Runs the firmware's passes until nowMs() >= ms. A run-time error of the
    // firmware leaves as a RuntimeError.
    void runUntil(std::int64_t ms);
    // Sets the local date and time the firmware reads from now on.
    void setClock(const QDateTime& local);
    // The user's change of the clock: set, speed, pause, resume, step, real.
    void changeClock(const ClockMessage& m);
    // The clock moves on as `ms` of the host's time would move it (at the
    // user's rate; not while paused), without running them.
    void skipClock(std::int64_t ms);
    // The minute of the unit's clock (since the epoch).
    std::int64_t clockMinute() const;

    // Key k (1..4) goes down or comes up 1 ms from now; a key that is down
    // already (or up) stays so.
    void key(int k, bool down);
    // Key k comes up 1 ms from now without a press of either kind: the
    // long-press timer stops and no screen sees the key released (a page
    // that went away, or lost the pointer, mid-press).
    void cancelKey(int k);
    // The reset, its question answered Yes, 1 ms from now.
    void reset();

    // True once after each change of what the unit shows: a redraw of the
    // display, or a step that changed a value of the panel.
    bool takeDisplayChanged();
    QImage displayImage() const;
    UnitView view() const;

    const ProgramMemory& memory() const;
    // Replaces the whole memory as one change (its listeners hear of it).
    void setMemory(const ProgramMemory& memory);
    // Runs after every change of the memory.
    void addMemoryListener(std::function<void()> listener);
    // Saves the memory to the memory file given at the start; a failure
    // raises a RuntimeError.
    void saveMemoryFile();
    // The whole unit, and back (state/StateFile.h); the loaded unit's time
    // is the state's. Empty on success, otherwise why not (nothing changed).
    QByteArray saveState() const;
    QString loadState(const QByteArray& bytes, const QString& name);

    // The unit's event host (for a saver's timer: it runs on unit time).
    EventHost& host();

private:
    struct Core;
    std::unique_ptr<Core> m;
};

} // namespace kv5::web
