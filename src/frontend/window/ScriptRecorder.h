#pragma once
// Records what happens in the window as a `kv5 run` script (script/ScriptWriter.h):
// "Nahrát skript…" in the LCD's menu asks for NAME.kv5, writes the memory to
// NAME.bin beside it and starts the unit again as after a power cut; from
// then on every key, the reset and the schedule editor's edits are recorded
// (an edit as the memory it left, in NAME-1.bin, NAME-2.bin ...), with what
// the unit showed once it had answered each input. "Ukončit nahrávání", or
// the program's end, writes the script. Outside a recording it does nothing.

#include "os/FileError.h"
#include "script/ScriptWriter.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMenu;

namespace kv5 {

class EventHost;
class HostTimer;
class Kv5Unit;

class ScriptRecorder {
public:
    // Records `unit` on `host`; both must outlive the recorder.
    ScriptRecorder(Kv5Unit& unit, EventHost& host);
    ~ScriptRecorder();
    ScriptRecorder(const ScriptRecorder&) = delete;
    ScriptRecorder& operator=(const ScriptRecorder&) = delete;

    // Adds "Nahrát skript…" and, shown while recording, "Ukončit nahrávání".
    void addMenuEntries(QMenu& menu);
    // Runs after a recording started or ended.
    void setStateHandler(std::function<void()> handler) { m_onState = std::move(handler); }

    // Records into `scriptPath` (".kv5" added when it lacks it): writes the
    // memory beside it and the script's start, then starts the unit again.
    // Nothing when the recording runs, else why it does not.
    std::optional<FileError> start(const QString& scriptPath);
    // Ends the recording and writes the script: nothing when it was written
    // (or nothing was being recorded), else why not.
    std::optional<FileError> stop();
    bool isRecording() const { return m_recording; }
    QString scriptPath() const { return m_scriptPath; }
    // The script of what was recorded so far.
    QString scriptText() const;

    // The window's inputs, each before the unit hears of it (the reset after
    // it was carried out); nothing happens while not recording.
    void keyDown(int k);
    void keyUp(int k);
    void resetDone();
    void memoryEdited();

    // The menu's work: the file dialog (and a question before files are
    // replaced that the dialog did not name), then start; a failure in a box.
    void askAndStart();
    void stopAndReport();

private:
    std::int64_t nowMs() const;
    // A new event of that kind now, with the screen as it is.
    script::RecordedEvent& record(script::RecordedEvent::Kind kind, int key = 0);
    // Answers to the input recorded last: taken once the unit has run three
    // of its 1 ms passes after it, as `kv5 run` looks after a key command.
    void awaitAnswer();
    void answerTick();
    void dropAnswer();
    // The burst of editor edits under way ends: the next input comes.
    void endEdits();
    std::optional<FileError> writeScript() const;
    QString snapshotPath(int n) const;
    bool isUnitMemoryFile(const QString& path) const;
    // Why the recording may not write the memory file `memoryPath` (the
    // unit's own, one another process holds); nothing when it may.
    std::optional<FileError> whyNotWritten(const QString& memoryPath) const;
    void stateChanged();

    Kv5Unit& m_unit;
    EventHost& m_host;
    std::unique_ptr<HostTimer> m_answerTimer;
    int m_answerTicks = 0;
    QString m_scriptStart; // its start (RecordedScriptStart)
    int m_phaseMs = 0;     // the start's milliseconds into its second
    std::vector<script::RecordedEvent> m_events;
    bool m_recording = false;
    QString m_scriptPath;
    QString m_base; // the script's path without ".kv5"
    std::int64_t m_startMs = 0;
    std::int64_t m_pendingAnswer = -1; // the event whose answer is awaited
    std::int64_t m_editEvent = -1;     // the memory load of the edits under way
    int m_snapshots = 0;
    QAction* m_startAction = nullptr;
    QAction* m_stopAction = nullptr;
    std::function<void()> m_onState;
};

} // namespace kv5
