// The memory file's codec and its load and atomic save.

#include "memory/MemoryFile.h"

#include "os/FileSystem.h"
#include "base/LittleEndian.h"
#include "base/RuntimeError.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace kv5 {

MemoryImage Encode(const ProgramMemory& memory)
{
    MemoryImage image{};
    std::uint8_t* p = image.data();
    for (const std::int32_t a : memory.lAssignment.items()) {
        StoreLE32(p, static_cast<std::uint32_t>(a));
        p += 4;
    }
    for (const TimeSlot& s : memory.tSlots.items()) {
        p[0] = s.Hour;
        p[1] = s.Minute;
        StoreLE16(p + 2, static_cast<std::uint16_t>(s.Temperature));
        StoreLE16(p + 4, static_cast<std::uint16_t>(s.Used));
        p += 6;
    }
    return image;
}

ProgramMemory Decode(std::span<const std::uint8_t> bytes)
{
    MemoryImage image{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
    ProgramMemory memory;
    const std::uint8_t* p = image.data();
    for (std::int32_t& a : memory.lAssignment.items()) {
        a = static_cast<std::int32_t>(LoadLE32(p));
        p += 4;
    }
    for (TimeSlot& s : memory.tSlots.items()) {
        s.Hour = p[0];
        s.Minute = p[1];
        s.Temperature = static_cast<std::int16_t>(LoadLE16(p + 2));
        s.Used = static_cast<Bool16>(LoadLE16(p + 4));
        p += 6;
    }
    return memory;
}

namespace {

// Error numbers of failing file operations.
constexpr std::int32_t kDeviceIOError = 57;
constexpr std::int32_t kDiskFull = 61;
constexpr std::int32_t kPathFileAccessError = 75;

// File names as the file system takes them, and back.
std::string Encoded(const QString& name) { return QFile::encodeName(name).toStdString(); }
QString Decoded(const std::string& name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}

QString& RememberedDirectory()
{
    static QString directory;
    return directory;
}

QString PathText(const std::string& path) { return MemoryPathText(Decoded(path)); }

// What a failed step raises: its error number (75 for access, 57 for other
// failures of the device, 61 when the disk is full) and its message, where
// %1 names the file (the directory, for the listing) and %2 the temporary file.
// A switch without a default, so that a new step cannot go without one.
enum class Number { Access, Device };
struct StepError {
    Number number;
    const char* message;
};

StepError ErrorOf(FileStep step)
{
    using enum FileStep;
    switch (step) {
    case OpenListing: return {Number::Access, "the directory %1 cannot be listed"};
    case ReadListing: return {Number::Device, "the directory %1 cannot be listed"};
    case ExamineEntry: return {Number::Access, "%1 cannot be examined"};
    case OpenForReading: return {Number::Access, "%1 cannot be opened for reading"};
    case Read: return {Number::Device, "%1 cannot be read"};
    case ExamineTarget: return {Number::Access, "%1 cannot be examined"};
    case FollowLink: return {Number::Access, "the link %1 cannot be followed"};
    case CreateTemp:
        return {Number::Access, "%1 cannot be saved: the temporary file %2 cannot be created"};
    case SetPermissions:
        return {Number::Access, "%1 cannot be saved: the permissions of %2 cannot be set"};
    case SetOwner:
        return {Number::Access, "%1 cannot be saved: the owner of %2 cannot be set"};
    case Write: return {Number::Device, "%1 cannot be saved: writing %2 failed"};
    case Flush: return {Number::Device, "%1 cannot be saved: flushing %2 to disk failed"};
    case Close: return {Number::Device, "%1 cannot be saved: closing %2 failed"};
    case Rename: return {Number::Access, "%1 cannot be saved: %2 cannot be renamed to it"};
    case OpenDirectory:
        return {Number::Device,
                "%1 was saved, but its directory cannot be opened to flush it to disk"};
    case FlushDirectory:
        return {Number::Device, "%1 was saved, but flushing its directory to disk failed"};
    }
    return {Number::Device, "%1 cannot be accessed"};
}

// Raises the run-time error of a failed step, naming the file and the
// system's reason, e.g. "Path/File access error: /home/u/memory.bin cannot be
// opened for reading (Permission denied)".
[[noreturn]] void Raise(const FileFailure& failure)
{
    const StepError error = ErrorOf(failure.step);
    QString what = QString::fromLatin1(error.message);
    what = what.contains(QLatin1String("%2"))
               ? what.arg(PathText(failure.path), PathText(failure.temp))
               : what.arg(PathText(failure.path));
    std::int32_t number = kPathFileAccessError;
    QString title = QStringLiteral("Path/File access error");
    if (error.number == Number::Device) {
        number = failure.diskFull ? kDiskFull : kDeviceIOError;
        title = failure.diskFull ? QStringLiteral("Disk full") : QStringLiteral("Device I/O error");
    }
    RaiseError(number, QStringLiteral("Kv5_emulator"),
               QStringLiteral("%1: %2 (%3)")
                   .arg(title, what, QString::fromLocal8Bit(failure.reason)));
}

} // namespace

void RememberWorkingDirectory() { RememberedDirectory() = QDir::currentPath(); }

QString MemoryPathText(const QString& path)
{
    const QString& remembered = RememberedDirectory();
    const QString directory = remembered.isEmpty() ? QDir::currentPath() : remembered;
    return QDir::cleanPath(QDir(directory).absoluteFilePath(path));
}

int RemoveLeftoverTempFiles(const QString& file) { return RemoveLeftoverTemps(Encoded(file)); }

QString MemoryTempFileName(const QString& fileName)
{
    return Decoded(ReplaceTempName(Encoded(fileName)));
}

std::optional<ProgramMemory> Load(const QString& file)
{
    const std::string path = Encoded(file);
    // Only a regular file of exactly that name is loaded (a link to one
    // counts); anything else of that name is passed over like a missing file.
    FileKind kind = FileKind::Missing;
    if (const auto failure = FindFile(path, kind))
        Raise(*failure);
    if (kind != FileKind::Regular)
        return std::nullopt;
    // A short file fills the tables from the start; what it does not reach
    // reads as zero, the cleared value. Nothing past byte 4976 is read.
    MemoryImage image{};
    if (const auto failure = ReadFileStart(path, image))
        Raise(*failure);
    return Decode(image);
}

// The save replaces the file atomically (see ReplaceFile): it is always
// either the old file or the complete new one of exactly 4976 bytes.
void Save(const QString& file, const ProgramMemory& memory) { SaveBytes(file, Encode(memory)); }

void SaveBytes(const QString& file, std::span<const std::uint8_t> bytes)
{
    if (const auto failure = ReplaceFile(Encoded(file), bytes))
        Raise(*failure);
}

} // namespace kv5
