/*
 * Saves the program memory to a new file when its usual one cannot be written, trying the memory
 * file's own folder first and the per-user state folder second. SaveRescueFile builds one name,
 * runs the places in order and collects errors as text instead of letting them end the attempt.
 * RescueToStderr calls it with the current time and prints what RescueReport makes of the result.
 */
#include "storage/MemoryRescue.h"

#include "base/ErrorLine.h"
#include "base/RuntimeError.h"
#include "memory/MemoryFile.h"
#include "os/FileError.h"
#include "os/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kv5 {

QString RescueStateDirectory()
{
    // An unset variable reads as an empty string, so unset and empty both take the home directory
    // fallback.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // XDG base directories ignore a relative path here.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/Kv5_emulator");
}

QString RescueFileName(const QString& memoryPath, const QDateTime& now)
{
    // The time goes down to the second only, so two rescues within one second ask for the same
    // name; SaveUnder then tells them apart by number.
    return QFileInfo(memoryPath).fileName() + QStringLiteral(".rescue-")
           + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

namespace {

// Writes the memory to `name` in `directory`, or "-2", "-3" ... added while
// a file of that name exists: a new file each time, 0600, never one that is
// there already (nor a link put there). Raises what fails otherwise.
QString SaveUnder(const QString& directory, const QString& name, const ProgramMemory& memory)
{
    constexpr int kMaxTries = 1000;
    const QDir dir(directory);
    for (int n = 1; n <= kMaxTries; ++n) {
        // The first try uses the bare name and the third ends in "-3", so no file ends in "-1".
        const QString path = dir.filePath(n == 1 ? name : QStringLiteral("%1-%2").arg(name).arg(n));
        if (SaveNewPrivateFile(path, memory))
            return path;
    }
    RaiseError(75, QStringLiteral("Kv5_emulator"),
               QStringLiteral("Path/File access error: every rescue file name %1-N in %2 is taken")
                   .arg(name, MemoryPathText(directory)));
}

// The rescue folder of the state directory, made 0700 where it is missing.
QString MakeStateDirectory(std::optional<FileError>& failure)
{
    const QString directory = RescueStateDirectory();
    if (const auto made = MakePrivateDirectory(QFile::encodeName(directory).toStdString())) {
        failure = FileErrorOf(directory, *made);
        failure->what = QStringLiteral("the directory %1 cannot be created (%2)");
    }
    return directory;
}

} // namespace

RescueResult SaveRescueFile(const QString& memoryPath, const ProgramMemory& memory, const QDateTime& now)
{
    RescueResult result;
    const QString name = RescueFileName(memoryPath, now);
    // The state directory is created only in the second pass, so a save beside the memory file
    // leaves no empty folder behind.
    for (const bool beside : {true, false}) {
        // For a bare file name path() is ".", the current directory.
        QString directory = QFileInfo(memoryPath).path();
        if (!beside) {
            std::optional<FileError> failure;
            directory = MakeStateDirectory(failure);
            if (failure) {
                result.failures << failure->text();
                continue;
            }
        }
        try {
            // A success here keeps the failure noted for the first place, so the report can hold
            // both a saved line and a reason.
            result.path = MemoryPathText(SaveUnder(directory, name, memory));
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
