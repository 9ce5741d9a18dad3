#pragma once
// Keeps memory.bin as up to date as the unit keeps its memory through a power
// cut. The first change after a save starts a one-second timer; its tick saves
// the whole memory once, with every change made meanwhile. So each change is
// on disk within a second, a burst of key presses costs one save, and while
// nothing has changed no timer runs.
//
// A failed save is reported once (the failure handler) and tried again every
// second until one succeeds (the recovery handler); the memory stays as it is.

#include "host/EventHost.h"
#include "memory/ProgramMemory.h"

#include <QString>

#include <functional>
#include <memory>

namespace kv5 {

class MemorySaver {
public:
    static constexpr int kDelayMs = 1000;

    // `save` writes the whole memory and raises a run-time error on failure.
    // The timer runs on `host`, which must outlive the saver.
    MemorySaver(EventHost& host, std::function<void()> save);
    ~MemorySaver();
    MemorySaver(const MemorySaver&) = delete;
    MemorySaver& operator=(const MemorySaver&) = delete;

    // The memory has changed: a save within kDelayMs.
    void memoryChanged();
    // Saves now (at a close); stops the timer. Raises the save's error.
    void saveNow();
    // Stops the timer without saving (the program ends another way).
    void stop();

    // A change that is not on disk yet.
    bool pending() const { return m_pending; }
    // The last save failed (and the saver goes on trying).
    bool failing() const { return m_failing; }
    // Saves done so far, by the timer and by saveNow, failed ones not counted.
    int saveCount() const { return m_saves; }

    // Runs with the error's text when a save fails after one that did not
    // (or the first one fails); not again until a save has succeeded.
    void setFailureHandler(std::function<void(const QString& message)> handler) { m_onFailure = std::move(handler); }
    // Runs when a save succeeds after failed ones.
    void setRecoveryHandler(std::function<void()> handler) { m_onRecovery = std::move(handler); }

private:
    void tick();
    void saved();

    std::function<void()> m_save;
    std::unique_ptr<HostTimer> m_timer;
    std::function<void(const QString&)> m_onFailure;
    std::function<void()> m_onRecovery;
    bool m_pending = false;
    bool m_failing = false;
    int m_saves = 0;
};

} // namespace kv5
