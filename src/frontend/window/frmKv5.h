#pragma once
// frmKv5: the emulator window: the unit's front panel (the LCD and four keys),
// the reset button and the variables panel; it owns the unit (a LiveUnit).

#include "base/RuntimeError.h"
#include "firmware/LiveUnit.h"
#include "frontend/editor/ScheduleEditor.h"
#include "frontend/window/ClockDialog.h"
#include "memory/MemoryFile.h"
#include "storage/MemoryLock.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QGroupBox;
class QPushButton;

namespace kv5 {

class AnimationRecording;
class EventHost;
class HostTimer;
class KeyButton;
class MemorySaver;
class ScriptRecorder;
class UnitStates;
class ShutdownSignals;
class ValuesTextBox;
class kaLCDDisplay;

class frmKv5 : public QWidget {
    Q_OBJECT
public:
    // Creates the window and its controls at their places (not shown yet),
    // the LCD set up from the layout, and the panel timer running. The
    // program memory is `memoryFile`. Everything runs on `host`, which must
    // outlive the window.
    explicit frmKv5(EventHost& host, const QString& memoryFile = kDefaultMemoryFile, QWidget* parent = nullptr);
    ~frmKv5() override;

    // Start-up: name lists, reset, memory.bin, the LCD's character set,
    // screen A1, the window icon, show, then the main loop. Never returns
    // while the program runs; it returns only after the program was ended on
    // an event host that hands control back (the virtual host of tests).
    void Form_Load();
    // Lays the keys out under the LCD's soft-key labels (run by the first
    // resize event, when the window is shown).
    void Form_Resize();
    // The reset question; Yes resets the controller.
    void cmdReset_Click();
    // Saves memory.bin and ends the program with status 0. Runs for every
    // close of the window. When the save fails, a close by the user asks
    // what to do (SaveFailureChoices); a close by a signal writes a rescue
    // file and ends with status 1.
    void Form_Unload();
    // The panel timer's work: rebuilds the panel text and sets it when it
    // differs from the box's text.
    void ShowVariables();
    // The panel text for the controller's current state: ten lines, each
    // ending in CR LF.
    QString VariablesText() const;

    // Opens the schedule editor beside the unit, or brings the open one to
    // the front: one editor at a time, on the unit's own memory.
    void OpenScheduleEditor();
    ScheduleEditor* scheduleEditor() const { return m_editor; }
    // Opens the dialog of the unit's clock ("Čas…"), or brings the open one
    // to the front; nothing on a host whose clock is not the user's.
    void OpenClockDialog();
    ClockDialog* clockDialog() const { return m_clockDialog; }

    // Closes the window as its close box does, for a signal when bySignal:
    // then nobody is asked anything. While an unhandled error is being
    // reported, the program ends at once with status 1 instead; while the
    // close asks what to do about a failed save, a signal writes the rescue
    // file and ends with status 1.
    void RequestClose(bool bySignal = false);
    // The lost display's way out (the process is ending with exit(), see
    // SaveOnExit): saves memory.bin, or a rescue file when that fails.
    // Nothing when the program did not get as far as running, or already
    // ended.
    void SaveBeforeExit();

    // The buttons of the question after a failed save at a close.
    static const QStringList& SaveFailureChoices();
    enum SaveFailureChoice { TryAgain = 0, SaveElsewhere = 1, CloseWithoutSaving = 2 };
    // The window's caption while memory.bin cannot be saved, and while its
    // lock could not be taken (another program may write it meanwhile).
    static QString SaveFailureTitle();
    static QString LockFailureTitle();
    // What the caption adds while a script is being recorded.
    static QString RecordingTitleSuffix();
    // What the caption adds while an animation records, and while both do.
    static QString AnimationTitleSuffix();
    static QString BothRecordingsTitleSuffix();
    // The message of an emulator started on a memory file that `holder`
    // holds: the file, the process, and how to go on.
    static QString HeldMemoryText(const QString& memoryPath, const LockHolder& holder);

    // The controls and the unit, for the program's parts and tests (the
    // controller for tests only: the window reads it through the unit).
    LiveUnit& Unit() { return m_unit; }
    Kv5Controller& Controller() { return m_unit.controller(); }
    kaLCDDisplay& LCD() { return *m_LCD; }
    QGroupBox& Frame1() { return *m_Frame1; }
    QGroupBox& Frame2() { return *m_Frame2; }
    KeyButton& cmdT(int k) { return *m_cmdT.at(static_cast<std::size_t>(k - 1)); }
    QPushButton& cmdReset() { return *m_cmdReset; }
    ValuesTextBox& txtValues() { return *m_txtValues; }
    HostTimer& tmrDebug() { return *m_tmrDebug; }
    MemorySaver& Saver() { return *m_saver; }
    AnimationRecording& Animation() { return *m_animation; }
    ScriptRecorder& Recorder() { return *m_recorder; }
    UnitStates& States() { return *m_states; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Runs a handler's work; a run-time error that escapes it is reported as
    // unhandled and ends the program. False when that happened.
    template <class Work>
    bool RunHandler(Work&& work);
    void ReportUnhandled(const ErrorInfo& info);
    // The message on stderr and in a box, then the end with status 1.
    void ReportAndEnd(const QString& text);
    // Runs a save; the error when it fails.
    template <class Save>
    std::optional<ErrorInfo> TrySave(Save&& save);
    // After a failed save that nobody can be asked about: the rescue file,
    // then the end with status 1.
    void RescueAndEnd();
    // Lets go of the memory file's lock and ends the program.
    void End(int exitCode);
    // Ends a recording under way, its script written, before the program ends.
    void EndRecording();
    // The caption: the title, what a failing save or a lock that could not
    // be taken, a clock that is not the real one and a recording add.
    void UpdateCaption();
    // Holds key `k` down for one second, as a long press with the mouse does.
    void LongPress(int k);

    QGroupBox* m_Frame1;
    EventHost& m_host;
    LiveUnit m_unit;
    kaLCDDisplay* m_LCD; // a child of Frame1, over the unit's LCD
    std::array<KeyButton*, 4> m_cmdT{};
    QGroupBox* m_Frame2;
    ValuesTextBox* m_txtValues;
    QPushButton* m_cmdReset;
    QPointer<ScheduleEditor> m_editor;
    QPointer<ClockDialog> m_clockDialog;
    std::unique_ptr<HostTimer> m_tmrDebug;
    std::unique_ptr<HostTimer> m_tmrLongPress; // ends a long press asked for without the mouse
    int m_longPressKey = 0;                    // the key it holds, 0 for none
    std::unique_ptr<MemorySaver> m_saver;
    AnimationRecording* m_animation = nullptr; // a child of the LCD
    std::unique_ptr<ScriptRecorder> m_recorder;
    std::unique_ptr<UnitStates> m_states; // goes before the unit it listens to
    MemoryLock m_lock;
    bool m_bReportingError = false;
    bool m_bRunning = false;     // the memory is loaded: there is something to save
    bool m_bClosing = false;     // Form_Unload is under way
    bool m_bSignalClose = false; // the close came from a signal
    bool m_bEnded = false;
    bool m_bSaveFailing = false; // the last save of the session failed
};

// SIGTERM, SIGINT and SIGHUP close `form` as its close box does, for the
// lifetime of the returned object.
std::unique_ptr<ShutdownSignals> CloseOnShutdownSignals(frmKv5& form);

// Qt's xcb platform ends the process with exit(1) when the connection to the
// display breaks (the X server ended, an ssh -X session dropped). This hooks
// that path with atexit: `form` saves its memory before the process ends.
// The program's own ends (Host().endProgram) do not pass through it.
void SaveOnExit(frmKv5& form);

} // namespace kv5
