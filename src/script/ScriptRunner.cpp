#include "script/ScriptRunner.h"

#include "base/RuntimeError.h"
#include "internal/Texts.h"
#include "lcd/LcdSnapshot.h"
#include "memory/MemoryFile.h"
#include "script/PictureCheck.h"
#include "script/RunStatus.h"
#include "script/Session.h"
#include "storage/MemoryRescue.h"
#include "storage/WriteLock.h"

#include "os/FileSystem.h"
#include "state/StateFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace kv5::script {

namespace {

// The largest golden picture read: the LCD at scale 8 is far smaller.
constexpr qint64 kMaxPictureBytes = 16 * 1024 * 1024;

QString UnitTime(std::int64_t ms)
{
    return QStringLiteral("%1.%2 s").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

// The error's text on one line.

// Why a run stops before its end.
struct Stop {
    int status;
    QString message; // the first line, "name:line: ..." included
    QString details; // further lines
};

class Runner {
public:
    Runner(const QString& name, const RunOptions& options, Session* unit = nullptr)
        : m_name(name), m_options(options), m_unit(unit)
    {}

    ScriptResult run(const std::vector<Command>& commands)
    {
        QElapsedTimer wall;
        wall.start();
        ScriptResult r;
        r.name = m_name;
        std::optional<Stop> stop = m_unit ? std::nullopt : startUnit();
        if (!stop)
            stop = loadStartState();
        if (!stop)
            stop = startWholeRecording();
        for (const Command& cmd : commands) {
            if (!stop && m_options.deadline.hasExpired())
                stop = timedOut(cmd);
            if (stop)
                break;
            m_lastCommands.push_back(&cmd);
            if (m_lastCommands.size() > static_cast<std::size_t>(kFailureCommands))
                m_lastCommands.pop_front();
            stop = runCommand(cmd);
            ++r.commandsRun;
            if (stop && stop->status == kExitCheckFailed && !m_options.failureDir.isEmpty())
                writeFailureFiles(*stop, r.attachments);
            if (m_options.trace && (!stop || stop->status != kExitRuntimeError))
                m_out += QStringLiteral("%1:%2: %3 (at %4)\n%5")
                             .arg(m_name)
                             .arg(cmd.line)
                             .arg(cmd.source, UnitTime(m_unit->nowMs()), FramedScreen(m_unit->rows()));
        }
        // The memory file is saved at the end as the window saves it on
        // closing; a run-time error ends the unit without a save, as there.
        if (m_unit && (!stop || stop->status == kExitCheckFailed || stop->status == kExitTimeout)) {
            if (auto saveStop = saveMemoryFile(); saveStop && !stop)
                stop = saveStop;
        }
        // A recording still running ends with the run, however it ended.
        if (m_unit)
            recordingStopped(nullptr, ErrorText(m_unit->stopRecording()));
        r.unitMs = m_unit ? m_unit->nowMs() : 0;
        if (stop) {
            r.status = stop->status;
            r.failure = stop->message;
            m_err += stop->message + QLatin1Char('\n') + stop->details;
        }
        // The checks decide PASS or FAIL; an animation that could not be
        // written gives the status of a file that cannot be written.
        const bool checksHeld = r.status == kExitOk;
        if (!m_recordingFailure.isEmpty()) {
            r.status = std::max(r.status, kExitUsage);
            if (r.failure.isEmpty())
                r.failure = m_recordingFailure;
        }
        if (!m_options.quiet || r.status != kExitOk)
            m_out += QStringLiteral("%1 %2 (%3 command%4, %5 of unit time)\n")
                         .arg(checksHeld ? QStringLiteral("PASS") : QStringLiteral("FAIL"), m_name)
                         .arg(r.commandsRun)
                         .arg(r.commandsRun == 1 ? QString() : QStringLiteral("s"), UnitTime(r.unitMs));
        // Quiet: a script that passes leaves nothing, its show frames included.
        r.out = m_options.quiet && r.status == kExitOk ? QString() : m_out;
        r.err = m_err;
        r.wallSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        return r;
    }

private:
    QString where(const Command& cmd) const { return QStringLiteral("%1:%2: ").arg(m_name).arg(cmd.line); }

    Stop failed(const Command& cmd, const QString& what, int markedRow = 0) const
    {
        return {kExitCheckFailed, where(cmd) + QStringLiteral("expectation failed: ") + cmd.source,
                what + QStringLiteral("the screen at %1 of unit time:\n").arg(UnitTime(m_unit->nowMs()))
                    + FramedScreen(m_unit->rows(), markedRow)};
    }

    Stop timedOut(const Command& cmd) const
    {
        return {kExitTimeout,
                where(cmd)
                    + QStringLiteral("the run's time limit ran out (at %1 of unit time)")
                          .arg(UnitTime(m_unit ? m_unit->nowMs() : 0)),
                {}};
    }

    // The unit's time in steps of at most a second, the run's deadline looked
    // at between them; m_timedOut tells that it stopped at the deadline.
    void advance(std::int64_t ms) { advanceUntil(ms, {}); }
    // Session::advanceUntil in those steps (an empty `done`: never done).
    bool advanceUntil(std::int64_t ms, const std::function<bool()>& done)
    {
        constexpr std::int64_t kStepMs = 1000;
        for (std::int64_t left = ms; left > 0;) {
            const std::int64_t step = std::min(left, kStepMs);
            if (done ? m_unit->advanceUntil(step, done) : (m_unit->advance(step), false))
                return true;
            left -= step;
            if (left > 0 && m_options.deadline.hasExpired()) {
                m_timedOut = true;
                return false;
            }
        }
        return done && done();
    }

    // A file the script names, in the base folder when it is relative.
    QString file(const QString& name) const
    {
        return m_options.baseDir.isEmpty() ? name : QDir(m_options.baseDir).filePath(name);
    }

    Stop inputError(const Command* cmd, const QString& what) const
    {
        return {kExitUsage, (cmd ? where(*cmd) : m_name + QStringLiteral(": ")) + what, {}};
    }

    // Runs the firmware through `work`; a run-time error stops the script.
    template <class Work>
    std::optional<Stop> firmware(const Command& cmd, Work&& work)
    {
        try {
            work();
        } catch (const RuntimeError& e) {
            return Stop{kExitRuntimeError,
                        where(cmd) + QStringLiteral("the firmware raised a run-time error: ") + OneLine(e),
                        {}};
        }
        return std::nullopt;
    }

    std::optional<Stop> runCommand(const Command& cmd)
    {
        m_timedOut = false;
        std::optional<Stop> stop = commandStop(cmd);
        if (!stop && m_timedOut)
            return timedOut(cmd);
        return stop;
    }

    // A press or hold, `times` over: each one down, held, up and answered.
    std::optional<Stop> press(const Command& cmd)
    {
        for (int i = 0; i < cmd.times && !m_timedOut; ++i) {
            m_unit->press(cmd.key, cmd.durationMs);
            if (auto stop = firmware(cmd, [&] { advance(kEventDelayMs + cmd.durationMs + kAnswerMs); }))
                return stop;
            if (i + 1 < cmd.times && m_options.deadline.hasExpired())
                m_timedOut = true;
        }
        return std::nullopt;
    }

    std::optional<Stop> commandStop(const Command& cmd)
    {
        switch (cmd.op) {
        case Op::Press:
        case Op::Hold: return press(cmd);
        case Op::Down:
        case Op::Up:
            if (cmd.op == Op::Down)
                m_unit->keyDown(cmd.key);
            else
                m_unit->keyUp(cmd.key);
            return firmware(cmd, [&] { m_unit->advance(kEventDelayMs + kAnswerMs); });
        case Op::Reset: m_unit->reset(); return firmware(cmd, [&] { m_unit->advance(kEventDelayMs + kAnswerMs); });
        case Op::Wait: return firmware(cmd, [&] { advance(cmd.durationMs); });
        case Op::Clock: m_unit->setClock(cmd.dateTime); return std::nullopt;
        case Op::ExpectRow: return expectRow(cmd);
        case Op::ExpectText:
            if (!OnScreen(m_unit->rows(), cmd.text))
                return failed(cmd, QStringLiteral("  %1 is nowhere on the screen\n").arg(InQuotes(cmd.text)));
            return std::nullopt;
        case Op::ExpectScreen:
            if (m_unit->screen() != cmd.screen)
                return failed(cmd, QStringLiteral("  the running screen is %1\n").arg(ScreenName(m_unit->screen())));
            return std::nullopt;
        case Op::ExpectPanel: return expectPanel(cmd);
        case Op::ExpectPicture: return expectPicture(cmd);
        case Op::WaitForText: return waitFor(cmd);
        case Op::Show:
            m_out += QStringLiteral("%1:%2: show (at %3)\n%4")
                         .arg(m_name)
                         .arg(cmd.line)
                         .arg(UnitTime(m_unit->nowMs()), FramedScreen(m_unit->rows()));
            return std::nullopt;
        case Op::Snapshot:
            if (const auto error = SavePng(m_unit->image(cmd.scale), file(cmd.text)))
                return inputError(&cmd, error->text());
            return std::nullopt;
        case Op::MemoryLoad: return loadMemory(&cmd, file(cmd.text));
        case Op::MemorySave: return saveMemory(&cmd, file(cmd.text));
        case Op::RecordStart:
            recordingStopped(&cmd, ErrorText(m_unit->startRecording(file(cmd.text), cmd.scale)));
            return std::nullopt;
        case Op::RecordStop: recordingStopped(&cmd, ErrorText(m_unit->stopRecording())); return std::nullopt;
        case Op::StateSave: return saveState(&cmd, cmd.text);
        case Op::StateLoad: return loadState(&cmd, cmd.text);
        }
        return std::nullopt;
    }

    static bool OnScreen(const QStringList& rows, const QString& text)
    {
        for (const QString& row : rows)
            if (row.contains(text))
                return true;
        return false;
    }

    std::optional<Stop> expectRow(const Command& cmd)
    {
        const QString row = m_unit->rows().value(cmd.row - 1);
        // The row reads the text followed by nothing but spaces.
        const QString expected = cmd.text.leftJustified(row.size(), QLatin1Char(' '));
        if (row == expected)
            return std::nullopt;
        qsizetype column = 0;
        while (column < row.size() && column < expected.size() && row.at(column) == expected.at(column))
            ++column;
        return failed(cmd,
                      QStringLiteral("  row %1 reads %2\n  expected     %3\n  first difference in column %4\n")
                          .arg(cmd.row)
                          .arg(InQuotes(TrimmedRight(row)), InQuotes(cmd.text))
                          .arg(column + 1),
                      cmd.row);
    }

    std::optional<Stop> expectPanel(const Command& cmd)
    {
        const QStringList lines = m_unit->panelLines();
        if (lines.contains(cmd.text))
            return std::nullopt;
        QString panel;
        for (const QString& line : lines)
            panel += QStringLiteral("    ") + InQuotes(line) + QLatin1Char('\n');
        return failed(
            cmd,
            QStringLiteral("  no line of the variables panel reads %1; it reads:\n%2").arg(InQuotes(cmd.text), panel));
    }

    std::optional<Stop> expectPicture(const Command& cmd)
    {
        const QString path = file(cmd.text);
        const QString shown = QDir::toNativeSeparators(path);
        const QImage lcd = m_unit->image(1);
        QImage golden;
        const QFileInfo info(path);
        if (info.exists()) {
            if (!info.isFile())
                return inputError(&cmd, QStringLiteral("%1: is not a regular file").arg(shown));
            if (info.size() > kMaxPictureBytes)
                return inputError(&cmd, QStringLiteral("%1: is larger than %2 bytes").arg(shown).arg(kMaxPictureBytes));
            QImageReader reader(path, "png");
            golden = reader.read();
        }
        if (m_options.updatePictures) {
            // The golden keeps its scale when it has one that fits.
            const PictureCheck fit = ComparePicture(lcd, golden, path);
            const int scale = golden.isNull() || !fit.problem.isEmpty() ? 1 : golden.width() / lcd.width();
            if (const auto error = SavePng(m_unit->image(scale), path))
                return inputError(&cmd, error->text());
            m_out += where(cmd) + QStringLiteral("wrote the golden picture %1\n").arg(shown);
            return std::nullopt;
        }
        if (!info.exists())
            return inputError(&cmd,
                              QStringLiteral("%1: no such file (kv5 run --update-pictures writes it)").arg(shown));
        const PictureCheck check = ComparePicture(lcd, golden, path);
        if (!check.problem.isEmpty())
            return inputError(&cmd, check.problem);
        if (check.differing <= cmd.tolerance)
            return std::nullopt;
        const QString diff = DiffPictureName(path);
        const auto notWritten = SavePng(check.marked, diff);
        return failed(
            cmd,
            QStringLiteral("  %1 of %2 dots differ from %3 (tolerance %4)\n  %5\n")
                .arg(check.differing)
                .arg(check.dots)
                .arg(shown)
                .arg(cmd.tolerance)
                .arg(!notWritten
                         ? QStringLiteral("the differing dots are marked in %1").arg(QDir::toNativeSeparators(diff))
                         : QStringLiteral("the marked picture was not written: ") + notWritten->text()));
    }

    std::optional<Stop> waitFor(const Command& cmd)
    {
        bool appeared = false;
        if (auto stop = firmware(cmd, [&] {
                appeared = advanceUntil(cmd.durationMs, [&] { return OnScreen(m_unit->rows(), cmd.text); });
            }))
            return stop;
        if (!appeared && !m_timedOut)
            return failed(cmd, QStringLiteral("  %1 did not appear within %2\n")
                                   .arg(InQuotes(cmd.text), FormatDuration(cmd.durationMs)));
        return std::nullopt;
    }

    // A directory or anything else that is not a regular file says what it
    // is (Load raises that); only a missing one is "no such file".
    std::optional<Stop> loadMemory(const Command* cmd, const QString& path)
    {
        try {
            if (const std::optional<ProgramMemory> memory = Load(path))
                m_unit->setMemory(*memory);
            else
                return inputError(cmd, QStringLiteral("%1: no such file").arg(QDir::toNativeSeparators(path)));
        } catch (const RuntimeError& e) {
            return inputError(cmd, OneLine(e));
        }
        return std::nullopt;
    }

    std::optional<Stop> saveMemory(const Command* cmd, const QString& path)
    {
        const WriteLock lock = LockForWrite(path);
        if (lock.refusal && (!lock.lock.problem() || !m_options.force))
            return inputError(cmd, lock.refusal->text() + QStringLiteral("; nothing written"));
        try {
            // What saves killed halfway left beside it.
            RemoveLeftoverTempFiles(path);
            Save(path, m_unit->memory());
        } catch (const RuntimeError& e) {
            return inputError(cmd, OneLine(e));
        }
        return std::nullopt;
    }

    std::optional<Stop> saveState(const Command* cmd, const QString& path)
    {
        if (const auto error = state::saveStateFile(path, m_unit->saveState()))
            return inputError(cmd, error->message());
        return std::nullopt;
    }

    std::optional<Stop> loadState(const Command* cmd, const QString& path)
    {
        // An animation runs on the unit's time, which a state sets anew.
        if (m_unit->isRecording())
            return inputError(cmd, QStringLiteral("%1: a state is not loaded while the LCD is recorded "
                                                  "(record stop first)")
                                       .arg(path));
        state::UnitState loaded;
        if (const auto error = state::loadStateFile(path, loaded))
            return inputError(cmd, error->message());
        if (const QString problem = m_unit->loadState(loaded); !problem.isEmpty())
            return inputError(cmd, QStringLiteral("%1: %2").arg(path, problem));
        return std::nullopt;
    }

    // --state FILE: the unit starts where the state stands.
    std::optional<Stop> loadStartState()
    {
        if (m_options.stateFile.isEmpty())
            return std::nullopt;
        return loadState(nullptr, m_options.stateFile);
    }

    // --state-on-failure DIR: the state at the failure, the LCD as it shows
    // (2x), and the commands that led there, as <script>.kv5state,
    // <script>.png and <script>.commands.kv5 in DIR. A file that cannot be
    // written is said on standard error; the run's status stays the failure's.
    void writeFailureFiles(Stop& stop, QStringList& written)
    {
        const QString base = QFileInfo(m_name).completeBaseName().isEmpty() ? QStringLiteral("kv5-run")
                                                                            : QFileInfo(m_name).completeBaseName();
        const QDir dir(m_options.failureDir);
        if (const auto failure = MakePrivateDirectory(QFile::encodeName(dir.absolutePath()).toStdString())) {
            stop.details +=
                QStringLiteral("%1: %2\n").arg(m_options.failureDir, QString::fromLocal8Bit(FailureReason(*failure)));
            return;
        }
        const auto keep = [&](const QString& path, const QString& error) {
            if (error.isEmpty())
                written << QDir::cleanPath(QFileInfo(path).absoluteFilePath());
            else
                stop.details += error + QLatin1Char('\n');
        };
        const QString statePath = dir.filePath(base + state::kFileSuffix);
        const auto stateError = state::saveStateFile(statePath, m_unit->saveState());
        keep(statePath, stateError ? stateError->message() : QString());
        const QString picture = dir.filePath(base + QStringLiteral(".png"));
        keep(picture, ErrorText(SavePng(m_unit->image(2), picture)));
        QString script = QStringLiteral("# The last commands of %1 up to its failed expectation.\n").arg(m_name);
        for (const Command* c : m_lastCommands)
            script += c->source + QStringLiteral("  # line %1\n").arg(c->line);
        const QString commandsPath = dir.filePath(base + QStringLiteral(".commands.kv5"));
        keep(commandsPath, ErrorText(WriteOutputFile(commandsPath, script.toUtf8())));
    }

    // --record FILE: the whole run, from the first screen on.
    std::optional<Stop> startWholeRecording()
    {
        if (m_options.recordFile.isEmpty())
            return std::nullopt;
        if (const auto error = m_unit->startRecording(m_options.recordFile, m_options.recordScale))
            return inputError(nullptr, error->text());
        return std::nullopt;
    }

    // A recording that could not start, go on or end: one message, and the
    // script runs on to its end, its checks counting as ever. A frame that
    // could not be written is reported where the recording ends, with its
    // moment (the frames are written by a thread of their own).
    void recordingStopped(const Command* cmd, const QString& error)
    {
        if (error.isEmpty())
            return;
        const std::int64_t failedAt = m_unit->recordingFailedAtMs();
        const QString message =
            (cmd ? where(*cmd) : m_name + QStringLiteral(": "))
            + (failedAt >= 0 ? QStringLiteral("the recording stopped at %1 of unit time: ").arg(UnitTime(failedAt))
                             : QStringLiteral("the recording stopped: "))
            + error;
        m_err += message + QLatin1Char('\n');
        if (m_recordingFailure.isEmpty())
            m_recordingFailure = message;
    }

    // --memory FILE is read as the emulator reads memory.bin: a file that
    // does not exist yet leaves the memory empty.
    std::optional<Stop> startUnit()
    {
        try {
            m_ownUnit = std::make_unique<Session>(m_options.start, m_options.memoryFile, m_options.skipIdle);
            m_unit = m_ownUnit.get();
        } catch (const RuntimeError& e) {
            return inputError(nullptr, OneLine(e));
        }
        return std::nullopt;
    }

    std::optional<Stop> saveMemoryFile()
    {
        if (m_options.memoryFile.isEmpty())
            return std::nullopt;
        try {
            m_unit->saveMemoryFile();
        } catch (const RuntimeError& e) {
            // Nobody can be asked: the run's memory goes to a rescue file,
            // as the emulator's does at a close by a signal.
            Stop stop = inputError(nullptr, OneLine(e));
            const RescueResult rescue =
                SaveRescueFile(m_options.memoryFile, m_unit->memory(), QDateTime::currentDateTime());
            for (const QString& line : RescueReport(rescue))
                stop.details += line + QLatin1Char('\n');
            return stop;
        }
        return std::nullopt;
    }

    QString m_name;
    const RunOptions& m_options;
    Session* m_unit = nullptr;
    std::unique_ptr<Session> m_ownUnit; // when the run starts a unit of its own
    bool m_timedOut = false;            // the command in progress met the run's deadline
    QString m_out;
    QString m_err;
    QString m_recordingFailure;                // the first message of a recording that stopped
    std::deque<const Command*> m_lastCommands; // the last kFailureCommands run
};

} // namespace

QString OneLine(const RuntimeError& e)
{
    QString text = ErrorMessageText(e.info());
    text.replace(QStringLiteral("\n\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QDateTime DefaultStart() { return QDateTime(QDate(2024, 1, 1), QTime(12, 0, 0)); }

ScriptResult RunScript(const QString& name, const std::vector<Command>& commands, const RunOptions& options)
{
    return Runner(name, options).run(commands);
}

ScriptResult RunScriptOn(Session& unit, const QString& name, const std::vector<Command>& commands,
                         const RunOptions& options)
{
    RunOptions borrowed = options;
    borrowed.memoryFile.clear();
    return Runner(name, borrowed, &unit).run(commands);
}

QString FramedScreen(const QStringList& rows, int marked)
{
    const QString rule = QStringLiteral("      +") + QString(kScriptColumns, QLatin1Char('-')) + QStringLiteral("+\n");
    QString out = rule;
    for (int r = 1; r <= rows.size(); ++r)
        out += QStringLiteral("%1 %2 |%3|\n")
                   .arg(r == marked ? QStringLiteral("  >") : QStringLiteral("   "))
                   .arg(r)
                   .arg(rows.at(r - 1));
    return out + rule;
}

} // namespace kv5::script
