#pragma once
// frmKv5: the emulator window. It holds the unit's front panel (the LCD and
// the four keys "Tl. 1" .. "Tl. 4" in the frame "Emulator: "), the reset
// button and the variables panel (frame "Proměné: "), and it owns the
// controller, whose whole state lives as long as the window.
//
// Form_Load starts everything and then runs the firmware's endless loop; all
// handlers run inside that loop's event pumps. Closing the window, however
// it is closed, saves memory.bin and ends the program.
//
// Qt does not let an exception leave an event handler, so every handler that
// Qt calls catches a run-time error and treats it as unhandled: the message
// goes to stderr and into a message box, and the program ends with status 1.

#include "Kv5Controller.h"
#include "ScheduleEditor.h"
#include "RuntimeError.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>

class QGroupBox;
class QPushButton;

namespace kv5 {

class EventHost;
class HostTimer;
class KeyButton;
class ShutdownSignals;
class ValuesTextBox;
class kaLCDDisplay;

class frmKv5 : public QWidget {
    Q_OBJECT
public:
    // Creates the window and its controls at their places (not shown yet),
    // the LCD set up from the layout, and the panel timer running. Everything
    // runs on `host`, which must outlive the window.
    explicit frmKv5(EventHost& host, QWidget* parent = nullptr);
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
    // Saves memory.bin and ends the program with status 0 (1 and the message
    // when the save fails). Runs for every close of the window.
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

    // Closes the window as its close box does. While an unhandled error is
    // being reported, the program ends at once with status 1 instead.
    void RequestClose();

    // The controls and the controller, for the program's parts and tests.
    Kv5Controller& Controller() { return ctl; }
    kaLCDDisplay& LCD() { return *m_LCD; }
    QGroupBox& Frame1() { return *m_Frame1; }
    QGroupBox& Frame2() { return *m_Frame2; }
    KeyButton& cmdT(int k) { return *m_cmdT.at(static_cast<std::size_t>(k - 1)); }
    QPushButton& cmdReset() { return *m_cmdReset; }
    ValuesTextBox& txtValues() { return *m_txtValues; }
    HostTimer& tmrDebug() { return *m_tmrDebug; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Gives the LCD its grid of 50 x 8 cells as the window's layout stores it.
    void CreateLcdFromLayout();
    // Runs a handler's work; a run-time error that escapes it is reported as
    // unhandled and ends the program. False when that happened.
    template <class Work>
    bool RunHandler(Work&& work);
    void ReportUnhandled(const ErrorInfo& info);

    QGroupBox* m_Frame1;
    kaLCDDisplay* m_LCD;
    std::array<KeyButton*, 4> m_cmdT{};
    QGroupBox* m_Frame2;
    ValuesTextBox* m_txtValues;
    QPushButton* m_cmdReset;
    EventHost& m_host;
    QPointer<ScheduleEditor> m_editor;
    std::unique_ptr<HostTimer> m_tmrDebug;
    Kv5Controller ctl;
    bool m_bReportingError = false;
};

// SIGTERM, SIGINT and SIGHUP close `form` as its close box does, for the
// lifetime of the returned object.
std::unique_ptr<ShutdownSignals> CloseOnShutdownSignals(frmKv5& form);

} // namespace kv5
