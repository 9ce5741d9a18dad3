/*
 * Drives one Session call by call and turns what it gives into forms a front end can pass on:
 * rows, PNG bytes, memory images, JSON and error texts. Calls such as press, wait and runScript
 * let virtual time pass on that shared session, so each starts where the last one stopped. The
 * loaders read their input into a separate value first and hand it to the session only if that
 * worked; an empty string or list means success.
 */
#include "script/UnitDriver.h"

#include "state/StateFile.h"

#include "document/MemoryDocument.h"
#include "memory/MemoryFile.h"
#include "script/Script.h"

#include <QBuffer>

namespace kv5::script {

UnitDriver::UnitDriver(const QDateTime& start, const QString& memoryFile, const std::optional<ProgramMemory>& memory)
    : m_session(start, memoryFile)
{
    // With both given, `memory` wins: the session was already built with the file, and this
    // replaces what it holds.
    if (memory)
        m_session.setMemory(*memory);
}

UnitDriver::~UnitDriver() = default;

QString UnitDriver::saveState(const QString& path) const
{
    if (const auto error = state::saveStateFile(path, m_session.saveState()))
        return error->message();
    return {};
}

QString UnitDriver::loadState(const QString& path)
{
    state::UnitState loaded;
    if (const auto error = state::loadStateFile(path, loaded))
        return error->message();
    // The session does not know the path, so it is put in front here; the file reader's message
    // above already carries it.
    if (const QString problem = m_session.loadState(loaded); !problem.isEmpty())
        return QStringLiteral("%1: %2").arg(path, problem);
    return {};
}

void UnitDriver::press(int key, std::int64_t holdMs)
{
    m_session.press(key, holdMs);
    // 1 ms until the key goes down, holdMs while it is held, then kAnswerMs: a hold of 200
    // advances 201 + kAnswerMs. A shorter advance could return with the key still down.
    m_session.advance(1 + holdMs + kAnswerMs);
}

void UnitDriver::wait(std::int64_t ms) { m_session.advance(ms); }

void UnitDriver::setClock(const QDateTime& local) { m_session.setClock(local); }

std::int64_t UnitDriver::nowMs() const { return m_session.nowMs(); }

QStringList UnitDriver::rows() const { return m_session.rows(); }

QStringList UnitDriver::trimmedRows() const
{
    QStringList rows = m_session.rows();
    // Trims the local copy in place; a blank row becomes an empty string but keeps its place in
    // the list.
    for (QString& row : rows)
        while (row.endsWith(QLatin1Char(' ')))
            row.chop(1);
    return rows;
}

QString UnitDriver::screenName() const { return ScreenName(m_session.screen()); }

QStringList UnitDriver::panelLines() const { return m_session.panelLines(); }

QImage UnitDriver::image(int scale) const { return m_session.image(scale); }

QByteArray UnitDriver::png(int scale) const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image(scale).save(&buffer, "PNG");
    return bytes;
}

ProgramMemory UnitDriver::memory() const { return m_session.memory(); }

QByteArray UnitDriver::memoryBytes() const
{
    const MemoryImage image = Encode(m_session.memory());
    // This constructor copies the bytes, which it must, since image ends with the function.
    return QByteArray(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size()));
}

QByteArray UnitDriver::memoryDocument() const { return memdoc::ToJson(m_session.memory()); }

QStringList UnitDriver::loadMemoryBytes(const QByteArray& bytes)
{
    if (bytes.size() != static_cast<qsizetype>(kMemoryFileSize))
        return {QStringLiteral("a memory image is %1 bytes, not %2").arg(kMemoryFileSize).arg(bytes.size())};
    m_session.setMemory(Decode(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()))));
    return {};
}

QStringList UnitDriver::loadMemoryDocument(const QByteArray& text)
{
    const memdoc::ReadResult read = memdoc::ReadDocument(text);
    // No memory in the result means the document was refused; the session keeps the one it has.
    if (!read.memory) {
        QStringList errors;
        for (const memdoc::DocumentError& e : read.errors)
            errors << e.text();
        return errors;
    }
    m_session.setMemory(*read.memory);
    return {};
}

void UnitDriver::saveMemoryFile() { m_session.saveMemoryFile(); }

UnitDriver::ScriptRun UnitDriver::runScript(const QByteArray& text, const QString& name, const QString& baseDir,
                                            QDeadlineTimer deadline)
{
    ScriptRun run;
    ParseResult parsed = ParseScript(text);
    if (const auto* errors = std::get_if<ScriptErrors>(&parsed)) {
        for (const ScriptError& e : *errors)
            run.errors << (e.line > 0 ? QStringLiteral("%1:%2: %3").arg(name).arg(e.line).arg(e.message)
                                      : QStringLiteral("%1: %2").arg(name, e.message));
        return run;
    }
    RunOptions options;
    options.baseDir = baseDir;
    options.quiet = true;
    options.deadline = deadline;
    run.result = RunScriptOn(m_session, name, std::get<std::vector<Command>>(parsed), options);
    return run;
}

} // namespace kv5::script
