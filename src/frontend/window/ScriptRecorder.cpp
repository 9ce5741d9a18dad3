#include "frontend/window/ScriptRecorder.h"

#include "base/ErrorLine.h"
#include "base/RuntimeError.h"
#include "firmware/Kv5Unit.h"
#include "frontend/qt/FileDialogs.h"
#include "host/EventHost.h"
#include "memory/MemoryFile.h"
#include "storage/MemoryLock.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

#include <span>

namespace kv5 {

using script::RecordedEvent;
using script::RecordedScreen;
using script::RecordingStart;

namespace {

// The unit's answer to an input is read after three of its passes, as
// `kv5 run` reads it 3 ms after the event: a pass that sees the release and
// leaves the screen, the next screen's start, and its first pass, which
// draws its rows. A 1 ms timer ticks at most once per pump, and the firmware
// pumps once a pass, so its third tick comes after the third pass.
constexpr int kAnswerPasses = 3;

const QString kSuffix = QStringLiteral(".kv5");

QString ScriptPathFor(const QString& chosen)
{
    return chosen.endsWith(kSuffix, Qt::CaseInsensitive) ? chosen : chosen + kSuffix;
}

QString MemoryPathFor(const QString& script) { return script.chopped(kSuffix.size()) + QStringLiteral(".bin"); }

bool SameFile(const QString& a, const QString& b)
{
    const QFileInfo fa(a);
    const QFileInfo fb(b);
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

} // namespace

ScriptRecorder::ScriptRecorder(Kv5Unit& unit, EventHost& host)
    : m_unit(unit), m_host(host), m_answerTimer(host.createTimer())
{
    m_answerTimer->setInterval(1);
    m_answerTimer->setEnabled(false);
    m_answerTimer->setHandler([this] { answerTick(); });
}

ScriptRecorder::~ScriptRecorder() = default;

void ScriptRecorder::addMenuEntries(QMenu& menu)
{
    m_startAction = menu.addAction(QStringLiteral("Nahrát skript…"));
    QObject::connect(m_startAction, &QAction::triggered, &menu, [this] { askAndStart(); });
    m_stopAction = menu.addAction(QStringLiteral("Ukončit nahrávání"));
    QObject::connect(m_stopAction, &QAction::triggered, &menu, [this] { stopAndReport(); });
    m_stopAction->setVisible(false);
}

std::int64_t ScriptRecorder::nowMs() const { return m_host.monotonicMs() - m_startMs; }

bool ScriptRecorder::isUnitMemoryFile(const QString& path) const
{
    return !m_unit.memoryFilePath().isEmpty() && SameFile(path, m_unit.memoryFilePath());
}

std::optional<FileError> ScriptRecorder::whyNotWritten(const QString& memoryPath) const
{
    const QString name = QDir::toNativeSeparators(QFileInfo(memoryPath).absoluteFilePath());
    if (isUnitMemoryFile(memoryPath))
        return FileError{name, {}, 0, QStringLiteral("%1 je paměť emulátoru")};
    // A running emulator or `kv5 run --memory` would save over it later.
    if (const std::optional<LockHolder> holder = MemoryLock::holder(memoryPath))
        return FileError{name, holder->text(), 0, QStringLiteral("%1 používá %2")};
    return std::nullopt;
}

QString ScriptRecorder::snapshotPath(int n) const { return QStringLiteral("%1-%2.bin").arg(m_base).arg(n); }

std::optional<FileError> ScriptRecorder::start(const QString& scriptPath)
{
    if (m_recording)
        return FileError{QDir::toNativeSeparators(m_scriptPath), {}, 0, QStringLiteral("Nahrávání už běží do %1.")};
    const QString script = ScriptPathFor(scriptPath);
    const QString memory = MemoryPathFor(script);
    if (std::optional<FileError> taken = whyNotWritten(memory)) {
        taken->what = QStringLiteral("Nahrávání nelze začít: %1; zvolte pro skript jiný název.").arg(taken->what);
        return taken;
    }
    try {
        Save(memory, m_unit.memory());
    } catch (const RuntimeError& e) {
        return FileError{memory, e.info().Description, 0, QStringLiteral("Nahrávání nelze začít: %2")};
    }
    m_scriptPath = script;
    m_base = script.chopped(kSuffix.size());
    m_events.clear();
    m_snapshots = 0;
    m_editEvent = -1;
    m_pendingAnswer = -1;
    const RecordingStart begin{m_host.localDateTime(), QFileInfo(memory).fileName()};
    m_startMs = m_host.monotonicMs();
    // Made now: a date cannot be formatted in the exit hook of a lost
    // display, where Qt's calendars are gone.
    m_scriptStart = script::RecordedScriptStart(begin);
    m_phaseMs = begin.localTime.time().msec();
    // The script is on disk from the start: a folder that takes the memory
    // file but not the script is found now, not at the end.
    if (std::optional<FileError> error = writeScript()) {
        error->what = QStringLiteral("Nahrávání nelze začít: %2");
        return error;
    }
    m_unit.powerCut();
    m_recording = true;
    stateChanged();
    return std::nullopt;
}

std::optional<FileError> ScriptRecorder::stop()
{
    if (!m_recording)
        return std::nullopt;
    dropAnswer();
    endEdits();
    m_recording = false;
    std::optional<FileError> error = writeScript();
    stateChanged();
    if (error)
        error->what = QStringLiteral("Skript nelze uložit: %2");
    return error;
}

QString ScriptRecorder::scriptText() const
{
    return m_scriptStart.isEmpty() ? QString() : m_scriptStart + script::RecordedScriptCommands(m_phaseMs, m_events);
}

std::optional<FileError> ScriptRecorder::writeScript() const
{
    const QByteArray bytes = scriptText().toUtf8();
    try {
        SaveBytes(m_scriptPath, std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                          static_cast<std::size_t>(bytes.size())));
    } catch (const RuntimeError& e) {
        // The memory file's run-time error, which names the file itself.
        return FileError{m_scriptPath, e.info().Description, 0, QStringLiteral("%2")};
    }
    return std::nullopt;
}

RecordedEvent& ScriptRecorder::record(RecordedEvent::Kind kind, int key)
{
    // An input ends the wait for the answer to the one before, and a burst
    // of edits.
    dropAnswer();
    endEdits();
    RecordedEvent e;
    e.kind = kind;
    e.atMs = nowMs();
    e.key = key;
    e.before = {m_unit.screen(), m_unit.rows()};
    m_events.push_back(std::move(e));
    return m_events.back();
}

void ScriptRecorder::keyDown(int k)
{
    if (m_recording)
        record(RecordedEvent::Kind::KeyDown, k);
}

void ScriptRecorder::keyUp(int k)
{
    if (!m_recording)
        return;
    // The long-press timer has had its say by now: a release never changes it.
    record(RecordedEvent::Kind::KeyUp, k).longPress = m_unit.isLongPress();
    awaitAnswer();
}

void ScriptRecorder::resetDone()
{
    if (!m_recording)
        return;
    // The reset has changed no row yet: the LCD is cleared at the next pass.
    record(RecordedEvent::Kind::Reset);
    awaitAnswer();
}

void ScriptRecorder::memoryEdited()
{
    if (!m_recording)
        return;
    // An answer that is still being drawn may show the edit already, which
    // the replay loads only after its checks.
    dropAnswer();
    // A burst of edits with no input between them is one snapshot: the
    // memory as the last of them left it, loaded at its moment.
    const bool first = m_editEvent < 0;
    if (first) {
        int n = m_snapshots + 1;
        while (whyNotWritten(snapshotPath(n)))
            ++n;
        m_snapshots = n;
        RecordedEvent e;
        e.kind = RecordedEvent::Kind::MemoryLoad;
        e.file = QFileInfo(snapshotPath(n)).fileName();
        m_events.push_back(std::move(e));
        m_editEvent = static_cast<std::int64_t>(m_events.size()) - 1;
    }
    RecordedEvent& load = m_events.at(static_cast<std::size_t>(m_editEvent));
    load.atMs = nowMs();
    try {
        Save(snapshotPath(m_snapshots), m_unit.memory());
    } catch (const RuntimeError& e) {
        // The script ends before the edits its files could not keep.
        m_events.pop_back();
        m_editEvent = -1;
        const std::optional<FileError> stopError = stop();
        QString message = QStringLiteral("Nahrávání skončilo: %1").arg(e.info().Description);
        if (stopError)
            message += QLatin1Char('\n') + stopError->text();
        WriteErrorLine(message);
        m_host.messageBox(message, MsgButtons::OK, MsgIcon::Critical);
    }
}

void ScriptRecorder::endEdits() { m_editEvent = -1; }

void ScriptRecorder::awaitAnswer()
{
    m_pendingAnswer = static_cast<std::int64_t>(m_events.size()) - 1;
    m_answerTicks = 0;
    m_answerTimer->setEnabled(true);
}

void ScriptRecorder::answerTick()
{
    if (m_pendingAnswer < 0 || ++m_answerTicks < kAnswerPasses)
        return;
    m_events.at(static_cast<std::size_t>(m_pendingAnswer)).answer = RecordedScreen{m_unit.screen(), m_unit.rows()};
    dropAnswer();
}

void ScriptRecorder::dropAnswer()
{
    m_answerTimer->setEnabled(false);
    m_pendingAnswer = -1;
}

void ScriptRecorder::stateChanged()
{
    if (m_startAction)
        m_startAction->setVisible(!m_recording);
    if (m_stopAction)
        m_stopAction->setVisible(m_recording);
    if (m_onState)
        m_onState();
}

void ScriptRecorder::askAndStart()
{
    if (m_recording)
        return;
    const QString chosen =
        m_host.saveFileDialog(QStringLiteral("Nahrát skript"), DialogStartPath(QStringLiteral("nahravka.kv5")),
                              DialogFilter(DialogFiles::Script));
    RememberDialogChoice(chosen);
    if (chosen.isEmpty())
        return;
    // The dialog asked about the file it named; the files it did not name
    // are asked about here: the script when ".kv5" was added, the memory
    // file when it is not the one of a script being replaced.
    const QString script = ScriptPathFor(chosen);
    const QString memory = MemoryPathFor(script);
    const bool scriptExists = QFileInfo::exists(script);
    QStringList replaced;
    if (script != chosen && scriptExists)
        replaced << QDir::toNativeSeparators(script);
    if (!scriptExists && QFileInfo::exists(memory) && !whyNotWritten(memory))
        replaced << QDir::toNativeSeparators(memory);
    if (!replaced.isEmpty()) {
        const QString question =
            replaced.size() == 1
                ? QStringLiteral("Soubor %1 už existuje. Nahradit ho?").arg(replaced.front())
                : QStringLiteral("Soubory %1 už existují. Nahradit je?").arg(replaced.join(QStringLiteral(" a ")));
        if (m_host.messageBox(question, MsgButtons::YesNo, MsgIcon::Question) != MsgResult::Yes)
            return;
    }
    if (const auto error = start(chosen)) {
        WriteErrorLine(error->text());
        m_host.messageBox(error->text(), MsgButtons::OK, MsgIcon::Critical);
    }
}

void ScriptRecorder::stopAndReport()
{
    if (const auto error = stop()) {
        WriteErrorLine(error->text());
        m_host.messageBox(error->text(), MsgButtons::OK, MsgIcon::Critical);
    }
}

} // namespace kv5
