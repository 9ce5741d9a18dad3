#include "frontend/window/frmKv5.h"

#include "frontend/window/EditorPlacement.h"

#include "base/ErrorLine.h"
#include "base/Twips.h"
#include "frontend/editor/ScheduleEditor.h"
#include "frontend/lcdwidget/kaLCDDisplay.h"
#include "frontend/qt/FileDialogs.h"
#include "frontend/window/AnimationRecording.h"
#include "frontend/window/ClockDialog.h"
#include "frontend/window/KeyButton.h"
#include "frontend/window/LcdContextMenu.h"
#include "frontend/window/ScriptRecorder.h"
#include "frontend/window/UnitStates.h"
#include "frontend/window/ValuesTextBox.h"
#include "frontend/window/modXPIcon.h"
#include "host/EventHost.h"
#include "host/LocalClock.h"
#include "host/ShutdownSignals.h"
#include "memory/MemoryFile.h"
#include "script/KeyLabels.h"
#include "storage/MemoryRescue.h"
#include "storage/MemorySaver.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <utility>

// Form_Load starts everything and then runs the firmware's endless loop; all
// handlers run inside that loop's event pumps. Closing the window, however
// it is closed, saves memory.bin and ends the program.
//
// Nothing of the memory is lost: the window holds the memory file's lock for
// its whole run, every change is saved within a second (MemorySaver), and a
// save that fails at the close is offered again, elsewhere, or given up by
// the user; when nobody can be asked (a signal, a lost display) the memory
// goes to a rescue file instead (MemoryRescue.h).
//
// Qt does not let an exception leave an event handler, so every handler that
// Qt calls catches a run-time error and treats it as unhandled: the message
// goes to stderr and into a message box, and the program ends with status 1.

namespace kv5 {

namespace {

// Places and sizes in twips, relative to the control's container.
struct TwipsRect {
    int left, top, width, height;
};

// The window's size in twips is taken as its client area, the part Qt's
// resize() sets; the window manager adds its border and title bar outside
// it. The controls are laid out for that area: Frame2 ends 108 twips short of
// its right and bottom edges, as Frame1 starts 120 twips in. Taken as the
// outer size instead, the title bar would cut off the bottom of Frame2.
constexpr int kFormWidth = 7800;
constexpr int kFormHeight = 3600;

constexpr TwipsRect kFrame1{120, 120, 5055, 2055};
constexpr TwipsRect kLCD{240, 360, 4515, 1080};
constexpr std::array<TwipsRect, 4> kKeys{
    {{240, 1560, 1005, 312}, {1440, 1560, 1005, 312}, {2640, 1560, 1005, 312}, {3720, 1560, 1005, 312}}};
constexpr TwipsRect kFrame2{5280, 120, 2412, 3372};
constexpr TwipsRect kValues{120, 240, 2172, 3012};
constexpr TwipsRect kReset{120, 2280, 1962, 372};

constexpr int kDebugIntervalMs = 60;
// A long press asked for without the mouse lasts as long as the unit's long-press time.
constexpr int kLongPressMs = 1000;

const QString kTitle = QStringLiteral("Řídící jednotka KV5");

// The LCD's grid as the window's layout stores it.
constexpr std::int16_t kLcdCols = 50;

// The keys lie under the soft-key labels: 11 columns wide, 2 columns apart,
// the first one under the LCD's first column.
constexpr int kLcdLeft = 240;
constexpr int kFrameMargin = 480; // Frame1 is this much wider than the LCD
constexpr int kKeyColumns = 11;
constexpr int kKeyGapColumns = 2;

void Place(QWidget& widget, const TwipsRect& r)
{
    widget.setGeometry(TwipsToPixels(r.left), TwipsToPixels(r.top), TwipsToPixels(r.width), TwipsToPixels(r.height));
}

// numerator / denominator rounded to the nearest whole number, a half going
// to the even neighbour. For a numerator of 0 or more (a width).
int DivideRoundHalfEven(int numerator, int denominator)
{
    int quotient = numerator / denominator;
    const int twiceRest = 2 * (numerator % denominator);
    if (twiceRest > denominator || (twiceRest == denominator && quotient % 2 != 0))
        ++quotient;
    return quotient;
}

// The form whose memory the exit hook saves.
frmKv5* g_exitForm = nullptr;

extern "C" void SaveFormBeforeExit()
{
    if (g_exitForm)
        g_exitForm->SaveBeforeExit();
}

} // namespace

frmKv5::frmKv5(EventHost& host, const QString& memoryFile, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_Frame1(new QGroupBox(QStringLiteral("Emulator: "), this)), m_host(host),
      m_unit(host, Kv5Unit::MemoryFilePath{memoryFile}), m_LCD(new kaLCDDisplay(m_unit.lcd(), m_Frame1)),
      m_Frame2(new QGroupBox(QStringLiteral("Proměné: "), this)), m_txtValues(new ValuesTextBox(m_Frame2)),
      m_cmdReset(new QPushButton(QStringLiteral("Resetovat  emulator"), this)), m_tmrDebug(host.createTimer()),
      m_tmrLongPress(host.createTimer()),
      m_saver(std::make_unique<MemorySaver>(host, [this] { m_unit.saveMemoryFile(); })),
      m_recorder(std::make_unique<ScriptRecorder>(m_unit, host))
{
    setObjectName(QStringLiteral("frmKv5"));
    setWindowTitle(kTitle);
    // A fixed single border: the size cannot be changed.
    setFixedSize(TwipsToPixels(kFormWidth), TwipsToPixels(kFormHeight));

    m_Frame1->setObjectName(QStringLiteral("Frame1"));
    Place(*m_Frame1, kFrame1);
    m_LCD->setObjectName(QStringLiteral("LCD"));
    auto* lcdMenu = new LcdContextMenu(*m_LCD);                          // a child of the LCD
    m_animation = new AnimationRecording(host, *m_LCD, lcdMenu->menu()); // a child of the LCD
    lcdMenu->menu().addSeparator();
    m_recorder->addMenuEntries(lcdMenu->menu());
    m_recorder->setStateHandler([this] { UpdateCaption(); });
    m_animation->setStateHandler([this] { UpdateCaption(); });
    lcdMenu->menu().addSeparator();
    m_states = std::make_unique<UnitStates>(host, m_unit, lcdMenu->menu(), this);
    lcdMenu->menu().addSeparator();
    if (host.userClock())
        lcdMenu->menu().addAction(QStringLiteral("Čas…"), this, [this] { RunHandler([this] { OpenClockDialog(); }); });
    lcdMenu->menu().addAction(QStringLiteral("Upravit programy…"), this,
                              [this] { RunHandler([this] { OpenScheduleEditor(); }); });
    Place(*m_LCD, kLCD);
    for (int k = 1; k <= 4; ++k) {
        auto* key = new KeyButton(script::KeyCaption(k), m_Frame1);
        key->setObjectName(QStringLiteral("cmdT%1").arg(k));
        Place(*key, kKeys.at(static_cast<std::size_t>(k - 1)));
        // Every mouse button presses the key alike.
        connect(key, &KeyButton::mouseDown, this, [this, k] {
            RunHandler([this, k] {
                m_recorder->keyDown(k);
                m_unit.keyDown(k);
            });
        });
        connect(key, &KeyButton::mouseUp, this, [this, k] {
            RunHandler([this, k] {
                m_recorder->keyUp(k);
                m_unit.keyUp(k);
            });
        });
        connect(key, &KeyButton::longPressRequested, this, [this, k] { RunHandler([this, k] { LongPress(k); }); });
        m_cmdT.at(static_cast<std::size_t>(k - 1)) = key;
    }
    m_tmrLongPress->setInterval(kLongPressMs);
    m_tmrLongPress->setHandler([this] {
        RunHandler([this] {
            m_tmrLongPress->setEnabled(false);
            const int k = std::exchange(m_longPressKey, 0);
            cmdT(k).setDown(false);
            m_recorder->keyUp(k);
            m_unit.keyUp(k);
        });
    });

    m_Frame2->setObjectName(QStringLiteral("Frame2"));
    Place(*m_Frame2, kFrame2);
    m_txtValues->setObjectName(QStringLiteral("txtValues"));
    Place(*m_txtValues, kValues);
    // The longest line the panel shows stays on one line.
    m_txtValues->fitFontTo(QStringLiteral("Poslední zmáč. tlač.: Žádná"));

    m_cmdReset->setObjectName(QStringLiteral("cmdReset"));
    m_cmdReset->setAutoDefault(false);
    Place(*m_cmdReset, kReset);
    connect(m_cmdReset, &QPushButton::clicked, this, [this] { RunHandler([this] { cmdReset_Click(); }); });

    m_tmrDebug->setInterval(kDebugIntervalMs);
    m_tmrDebug->setHandler([this] { RunHandler([this] { ShowVariables(); }); });
    m_tmrDebug->setEnabled(true);

    // A failing save of the session is shown in the caption, not in a box,
    // and tried again until it works; stderr gets the reason once.
    m_saver->setFailureHandler([this](const QString& message) {
        WriteErrorLine(message);
        m_bSaveFailing = true;
        UpdateCaption();
    });
    m_saver->setRecoveryHandler([this] {
        m_bSaveFailing = false;
        UpdateCaption();
    });

    // Ctrl+P opens the schedule editor; the unit's keys still take no keys.
    auto* openEditor = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    connect(openEditor, &QShortcut::activated, this, [this] { RunHandler([this] { OpenScheduleEditor(); }); });
}

frmKv5::~frmKv5()
{
    // The editor listens to the unit, which goes before the window's
    // children; so does the LCD with the recorders on it, which read the
    // unit's LCD.
    delete m_editor;
    delete m_clockDialog;
    delete m_LCD;
    if (g_exitForm == this)
        g_exitForm = nullptr;
}

const QStringList& frmKv5::SaveFailureChoices()
{
    static const QStringList choices{QStringLiteral("Zkusit znovu"), QStringLiteral("Uložit jinam…"),
                                     QStringLiteral("Zavřít bez uložení")};
    return choices;
}

QString frmKv5::SaveFailureTitle() { return kTitle + QStringLiteral(" – paměť nelze uložit"); }

QString frmKv5::LockFailureTitle() { return kTitle + QStringLiteral(" – paměť nelze zamknout"); }

QString frmKv5::RecordingTitleSuffix() { return QStringLiteral(" – nahrává se"); }

QString frmKv5::AnimationTitleSuffix() { return QStringLiteral(" – nahrává se animace"); }

QString frmKv5::BothRecordingsTitleSuffix() { return QStringLiteral(" – nahrává se skript i animace"); }

void frmKv5::UpdateCaption()
{
    const QString title = m_bSaveFailing                 ? SaveFailureTitle()
                          : m_bRunning && !m_lock.held() ? LockFailureTitle()
                                                         : kTitle;
    const bool script = m_recorder->isRecording();
    const bool animation = m_animation->isRecording();
    const UserClock* clock = m_host.userClock();
    setWindowTitle(title + (clock ? ClockDialog::CaptionSuffix(*clock) : QString())
                   + (script && animation ? BothRecordingsTitleSuffix()
                      : script            ? RecordingTitleSuffix()
                      : animation         ? AnimationTitleSuffix()
                                          : QString()));
}

void frmKv5::OpenClockDialog()
{
    UserClock* clock = m_host.userClock();
    if (!clock)
        return;
    if (!m_clockDialog) {
        m_clockDialog = new ClockDialog(
            m_host, *clock, [this] { UpdateCaption(); }, this);
        m_clockDialog->setWindowFlag(Qt::Dialog);
        m_clockDialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_clockDialog->show();
    m_clockDialog->raise();
    m_clockDialog->activateWindow();
}

void frmKv5::LongPress(int k)
{
    // One at a time; a key held with the mouse is not pressed again.
    if (m_longPressKey != 0 || cmdT(k).isDown())
        return;
    m_longPressKey = k;
    cmdT(k).setDown(true);
    m_recorder->keyDown(k);
    m_unit.keyDown(k);
    m_tmrLongPress->setEnabled(true);
}

void frmKv5::EndRecording()
{
    if (const auto error = m_recorder->stop())
        WriteErrorLine(error->text());
}

void frmKv5::OpenScheduleEditor()
{
    if (!m_editor) {
        // Its edits go through the controller, so the save after a change hears of them.
        m_editor = new ScheduleEditor(m_unit, this);
        m_editor->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_editor, &ScheduleEditor::edited, this, [this] { m_recorder->memoryEdited(); });
        // Never over the LCD, the keys or the reset button.
        PlaceEditorWindow(*this, *m_editor, {m_Frame1, m_cmdReset});
    }
    m_editor->show();
    m_editor->raise();
    m_editor->activateWindow();
}

template <class Work>
bool frmKv5::RunHandler(Work&& work)
{
    try {
        work();
        return true;
    } catch (const RuntimeError& e) {
        ReportUnhandled(e.info());
        return false;
    }
}

void frmKv5::ReportUnhandled(const ErrorInfo& info) { ReportAndEnd(ErrorMessageText(info)); }

QString frmKv5::HeldMemoryText(const QString& memoryPath, const LockHolder& holder)
{
    const QString who = holder.pid <= 0 ? QStringLiteral("jiný proces")
                        : holder.program.isEmpty()
                            ? QStringLiteral("proces %1").arg(holder.pid)
                            : QStringLiteral("proces %1 (%2)").arg(holder.pid).arg(holder.program);
    const QString next = holder.program == QLatin1String("Kv5_emulator")
                             ? QStringLiteral("Nejdřív zavřete ten emulátor, nebo spusťte tento")
                             : QStringLiteral("Počkejte, až skončí, nebo spusťte tento emulátor");
    return QStringLiteral("Paměť programů %1 používá %2.\n\n%3 s volbou --memory JINÝ-SOUBOR.")
        .arg(MemoryPathText(memoryPath), who, next);
}

void frmKv5::ReportAndEnd(const QString& text)
{
    // Also on stderr, so that the reason stays when nobody sees the box (a
    // close by a signal, for instance).
    WriteErrorLine(text);
    if (m_bReportingError) {
        // A second error while the first one is shown: end without waiting.
        End(1);
        return;
    }
    m_bReportingError = true;
    m_saver->stop();
    m_host.messageBox(text, MsgButtons::OK, MsgIcon::Critical);
    End(1);
}

void frmKv5::End(int exitCode)
{
    m_animation->finish();
    EndRecording();
    m_bEnded = true;
    m_saver->stop();
    m_lock.release();
    m_host.endProgram(exitCode);
}

void frmKv5::Form_Load()
{
    RunHandler([this] {
        // One emulator per memory file: a second one ends here, naming the
        // holder, before it has read or written anything.
        RememberWorkingDirectory();
        m_lock = MemoryLock::tryAcquire(m_unit.memoryFilePath());
        if (const std::optional<LockHolder>& holder = m_lock.heldBy()) {
            ReportAndEnd(HeldMemoryText(m_unit.memoryFilePath(), *holder));
            return;
        }
        // What saves killed halfway left behind.
        RemoveLeftoverTempFiles(m_unit.memoryFilePath());
        m_unit.startUp();
        m_unit.addMemoryListener([this] { m_saver->memoryChanged(); });
        m_states->start();
        m_bRunning = true;
        // A lock that cannot be taken is shown as a failing save is, once
        // the memory is read (a file that cannot be read says why itself).
        if (!m_lock.held()) {
            WriteErrorLine(
                QStringLiteral("%1; another program may write the memory file too").arg(ErrorText(m_lock.problem())));
            UpdateCaption();
        }
        SetWindowIcon(this, QStringLiteral("AAA"), true);
        show(); // delivers the first resize event: Form_Resize
        m_unit.runMainLoop();
    });
}

void frmKv5::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    RunHandler([this] { Form_Resize(); });
}

void frmKv5::Form_Resize()
{
    const int lcdWidth = PixelsToTwips(m_LCD->width());
    m_Frame1->resize(TwipsToPixels(lcdWidth + kFrameMargin), m_Frame1->height());
    m_LCD->move(TwipsToPixels(kLcdLeft), m_LCD->y());
    // The width of one LCD column in twips.
    const int u = DivideRoundHalfEven(lcdWidth, kLcdCols);
    const int keyWidth = kKeyColumns * u;
    int left = kLcdLeft;
    for (KeyButton* key : m_cmdT) {
        key->setGeometry(TwipsToPixels(left), key->y(), TwipsToPixels(keyWidth), key->height());
        left += keyWidth + kKeyGapColumns * u;
    }
}

void frmKv5::cmdReset_Click()
{
    // The caption is the application's title, "KV5 Emulátor".
    const MsgResult answer = m_host.messageBox(QStringLiteral("Opravdu chcete resetovat emulátor a smazat paměť."),
                                               MsgButtons::YesNo, MsgIcon::Question);
    // Anything but Yes, a box ended by the program's end included, resets nothing.
    if (answer == MsgResult::Yes) {
        m_unit.reset();
        m_recorder->resetDone();
    }
}

void frmKv5::closeEvent(QCloseEvent* event)
{
    // The close cannot be cancelled.
    event->accept();
    Form_Unload();
}

template <class Save>
std::optional<ErrorInfo> frmKv5::TrySave(Save&& save)
{
    try {
        save();
        return std::nullopt;
    } catch (const RuntimeError& e) {
        WriteErrorLine(ErrorMessageText(e.info()));
        return e.info();
    }
}

void frmKv5::Form_Unload()
{
    // While an unhandled error is being reported the program is already
    // ending: nothing more is saved, so a failed load never overwrites the
    // file it could not read.
    if (m_bReportingError || !m_bRunning) {
        End(1);
        return;
    }
    m_bClosing = true;
    // A value typed into the editor but not entered yet is kept.
    if (m_editor)
        m_editor->commitEditing();
    // A recording ends first, so that its script is complete whatever the save does.
    EndRecording();
    std::optional<ErrorInfo> failure = TrySave([this] { m_saver->saveNow(); });
    // A failed save at a close loses nothing: the user chooses, and nobody
    // there (a signal, or a box that went away unanswered) means the rescue
    // file. Each box runs in a pump; a signal in it ends the program there.
    while (failure && !m_bEnded) {
        if (m_bSignalClose) {
            RescueAndEnd();
            return;
        }
        const int choice = m_host.choiceBox(ErrorMessageText(*failure), SaveFailureChoices(), MsgIcon::Critical);
        if (m_bEnded)
            return;
        switch (choice) {
        case TryAgain: failure = TrySave([this] { m_saver->saveNow(); }); break;
        case SaveElsewhere: {
            const QString path =
                m_host.saveFileDialog(SaveFailureChoices().at(SaveElsewhere),
                                      DialogStartPath(QFileInfo(m_unit.memoryFilePath()).fileName()), QString());
            RememberDialogChoice(path);
            if (m_bEnded)
                return;
            if (!path.isEmpty())
                failure = TrySave([this, &path] { Save(path, m_unit.memory()); });
            break;
        }
        case CloseWithoutSaving: End(1); return;
        default: RescueAndEnd(); return;
        }
    }
    if (!m_bEnded)
        End(0);
}

void frmKv5::RescueAndEnd()
{
    if (m_bEnded)
        return;
    RescueToStderr(m_unit.memoryFilePath(), m_unit.memory());
    End(1);
}

void frmKv5::RequestClose(bool bySignal)
{
    // During the error report the window may be in the middle of closing
    // already, and Qt then ignores a second close.
    if (m_bReportingError) {
        End(1);
        return;
    }
    if (m_bClosing) {
        // The close is asking what to do about a failed save.
        if (bySignal)
            RescueAndEnd();
        return;
    }
    m_bSignalClose = bySignal;
    close();
}

void frmKv5::SaveBeforeExit()
{
    m_animation->finish();
    if (!m_bRunning || m_bReportingError || m_bEnded)
        return;
    EndRecording();
    m_bEnded = true;
    if (m_editor)
        m_editor->commitEditing();
    m_saver->stop();
    if (TrySave([this] { m_unit.saveMemoryFile(); }))
        RescueToStderr(m_unit.memoryFilePath(), m_unit.memory());
    m_lock.release();
}

void frmKv5::ShowVariables()
{
    // Nothing to show before the start-up has built the name lists: a memory
    // file held by another emulator is reported before that, and the timer
    // ticks while its message is open.
    if (!m_unit.hasNames())
        return;
    const QString text = VariablesText();
    if (text != m_txtValues->text())
        m_txtValues->setText(text);
}

QString frmKv5::VariablesText() const { return m_unit.panelText(); }

std::unique_ptr<ShutdownSignals> CloseOnShutdownSignals(frmKv5& form)
{
    return std::make_unique<ShutdownSignals>([&form](int) { form.RequestClose(true); });
}

void SaveOnExit(frmKv5& form)
{
    static const bool registered = std::atexit(SaveFormBeforeExit) == 0;
    if (registered)
        g_exitForm = &form;
}

} // namespace kv5
