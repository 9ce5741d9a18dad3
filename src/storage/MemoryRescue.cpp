#include "storage/MemoryRescue.h"

#include "base/ErrorLine.h"
#include "memory/MemoryFile.h"
#include "base/RuntimeError.h"

#include <QDir>
#include <QFileInfo>


namespace kv5 {

QString RescueStateDirectory()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // XDG base directories ignore a relative path here.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/Kv5_emulator");
}

QString RescueFileName(const QString& memoryPath, const QDateTime& now)
{
    return QFileInfo(memoryPath).fileName() + QStringLiteral(".rescue-")
           + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

namespace {

// `name` in `directory`, with "-2", "-3" ... added while such a file exists.
QString UnusedPath(const QString& directory, const QString& name)
{
    const QDir dir(directory);
    QString path = dir.filePath(name);
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = dir.filePath(QStringLiteral("%1-%2").arg(name).arg(n));
    return path;
}

} // namespace

RescueResult SaveRescueFile(const QString& memoryPath, const ProgramMemory& memory,
                            const QDateTime& now)
{
    RescueResult result;
    const QString name = RescueFileName(memoryPath, now);
    const QString beside = QFileInfo(memoryPath).path();
    const QString state = RescueStateDirectory();
    for (const QString& directory : {beside, state}) {
        if (directory == state && !QDir().mkpath(directory)) {
            result.failures << QStringLiteral("the directory %1 cannot be created").arg(directory);
            continue;
        }
        try {
            const QString path = UnusedPath(directory, name);
            Save(path, memory);
            result.path = MemoryPathText(path);
            return result;
        } catch (const RuntimeError& e) {
            result.failures << e.info().Description;
        }
    }
    return result;
}

QStringList RescueReport(const RescueResult& rescue)
{
    QStringList lines;
    if (!rescue.path.isEmpty())
        lines << QStringLiteral("the program memory was saved to %1").arg(rescue.path);
    for (const QString& failure : rescue.failures)
        lines << QStringLiteral("no rescue file there: %1").arg(failure);
    return lines;
}

bool RescueToStderr(const QString& memoryPath, const ProgramMemory& memory)
{
    const RescueResult rescue = SaveRescueFile(memoryPath, memory, QDateTime::currentDateTime());
    for (const QString& line : RescueReport(rescue))
        WriteErrorLine(line);
    return !rescue.path.isEmpty();
}

} // namespace kv5
