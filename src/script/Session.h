#pragma once
// One headless run of the unit for a script: a stepped unit
// (firmware/SteppedUnit.h, which says how its steps and inputs go) with the
// program memory from a file of the caller's choice or empty, and the
// recording of its LCD as an animation.
//
// This is the only part of the script runner that touches the unit.

#include "memory/ProgramMemory.h"
#include "os/FileError.h"
#include "state/UnitState.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kv5::script {

class Session {
public:
    // The unit starts at local date and time `start` with the memory of
    // `memoryFile` (when the file exists; none: empty memory). The session
    // begins once the unit has drawn its first screen, A1, kStartUpMs later.
    // A memory file that cannot be read raises a RuntimeError. `skipIdle`
    // off runs every 1 ms pass (SteppedUnit::setSkipping); the outcome is
    // the same.
    Session(const QDateTime& start, const QString& memoryFile = {}, bool skipIdle = true);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Virtual milliseconds since the session started.
    std::int64_t nowMs() const;
    // Sets the local date and time that the firmware reads from now on.
    void setClock(const QDateTime& local);

    // Key k (1..4) goes down or comes up 1 ms from now.
    void keyDown(int k);
    void keyUp(int k);
    // Key k goes down 1 ms from now and comes up holdMs after that.
    void press(int k, std::int64_t holdMs);
    // The reset button, its question answered Yes, 1 ms from now.
    void reset();

    // Runs the firmware for `ms` of virtual time. A run-time error of the
    // firmware leaves as a RuntimeError.
    void advance(std::int64_t ms);
    // Runs until `done` holds after a step, for at most `ms`. True when it held
    // (at once included).
    bool advanceUntil(std::int64_t ms, const std::function<bool()>& done);

    // The LCD's rows 1..8 as its buffer holds them, 50 characters each.
    QStringList rows() const;
    // The screen whose passes run: 1 A1 .. 5 B4.
    int screen() const;
    // The lines of the variables panel as the window shows them, without
    // their line ends.
    QStringList panelLines() const;
    // The LCD's dots, each pixel `scale` x `scale` pixels.
    QImage image(int scale) const;

    // Records an animation of the LCD's dots at `scale` into `path` from now
    // on (lcd/LcdRecorder.h): a frame after every 1 ms step that changed
    // them, at its moment. Nothing, or why it cannot start.
    [[nodiscard]] std::optional<FileError> startRecording(const QString& path, int scale);
    // Ends the recording now and puts its file in place: nothing, or why
    // not, also when a write failed earlier and stopped it then.
    std::optional<FileError> stopRecording();
    bool isRecording() const;
    // The moment of the frame that could not be written; -1 when none.
    std::int64_t recordingFailedAtMs() const;

    // The whole unit now, and back (state/StateFile.h): the loaded unit goes
    // on exactly as the saved one, its virtual time included. Empty on
    // success, otherwise why not (nothing changed).
    state::UnitState saveState() const;
    QString loadState(const state::UnitState& state);

    // Saves the memory to the file given at the start, as the window saves
    // memory.bin; a failure raises a RuntimeError.
    void saveMemoryFile();
    ProgramMemory memory() const;
    void setMemory(const ProgramMemory& memory);

private:
    struct Core;
    // A frame when the step just run changed the display.
    void recordStep();

    std::unique_ptr<Core> m;
};

} // namespace kv5::script
