#pragma once
// A unit that a program drives one call at a time (the Python module, the
// agent server): the tool's headless session with the script commands'
// timing, so that `press(1)` here does exactly what `press 1` does in a
// script, and the checks of the memory documents with every error listed.
// This is the one place where those front ends touch the unit.

#include "memory/ProgramMemory.h"
#include "script/ScriptRunner.h"
#include "script/Session.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace kv5::script {

class UnitDriver {
public:
    // The unit at `start` with the memory of `memoryFile` (a missing file:
    // empty memory) or, when given, the memory `memory`. A memory file that
    // cannot be read raises a RuntimeError naming it.
    explicit UnitDriver(const QDateTime& start = DefaultStart(), const QString& memoryFile = {},
                        const std::optional<ProgramMemory>& memory = std::nullopt);
    ~UnitDriver();
    UnitDriver(const UnitDriver&) = delete;
    UnitDriver& operator=(const UnitDriver&) = delete;

    // As the scripts' press and hold: down, held holdMs, up, and kAnswerMs
    // more. A run-time error of the firmware leaves as a RuntimeError.
    void press(int key, std::int64_t holdMs = kShortPressMs);
    void wait(std::int64_t ms);
    void setClock(const QDateTime& local);

    std::int64_t nowMs() const;
    QStringList rows() const;
    // The rows without their trailing spaces.
    QStringList trimmedRows() const;
    QString screenName() const;
    QStringList panelLines() const;
    QImage image(int scale) const;
    QByteArray png(int scale) const;

    ProgramMemory memory() const;
    QByteArray memoryBytes() const;
    QByteArray memoryDocument() const;
    // Makes the memory that 4976 bytes of a memory file hold, or a
    // kv5-memory/1 document (JSON or CSV) gives: empty, or every error, and
    // then nothing has changed.
    QStringList loadMemoryBytes(const QByteArray& bytes);
    QStringList loadMemoryDocument(const QByteArray& text);
    // Saves the memory to the memory file it was started with; a failure
    // raises a RuntimeError naming the file.
    void saveMemoryFile();

    // The whole unit to a state file (kv5-state(5)), and back, as the
    // scripts' state save and state load: empty, or why not (then nothing
    // has changed), the file and the field named.
    QString saveState(const QString& path) const;
    QString loadState(const QString& path);

    // Parses and runs a script on this unit, from where it stands; files it
    // names are taken from `baseDir`. The errors of a script that does not
    // parse ("name:line: reason") come back instead of a result. At the
    // wall-clock `deadline` the script stops as kv5 run --timeout stops it.
    struct ScriptRun {
        QStringList errors;
        ScriptResult result;
    };
    ScriptRun runScript(const QByteArray& text, const QString& name, const QString& baseDir,
                        QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

private:
    Session m_session;
};

} // namespace kv5::script
