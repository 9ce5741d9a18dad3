// The memory file's codec and its load and atomic save.

#include "memory/MemoryFile.h"

#include "base/LittleEndian.h"
#include "base/RuntimeError.h"
#include "os/FileSystem.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>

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
QString Decoded(const std::string& name) { return QFile::decodeName(QByteArray::fromStdString(name)); }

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
    case ExamineEntry: return {Number::Access, "%1 cannot be examined"};
    case FollowLink: return {Number::Access, "the link %1 cannot be followed"};
    case UnsafeLink: return {Number::Access, "the link %1 is not followed"};
    case WrongKind: return {Number::Access, "%1 %2"};
    case OpenListing: return {Number::Access, "the directory %1 cannot be listed"};
    case ReadListing: return {Number::Device, "the directory %1 cannot be listed"};
    case OpenForReading: return {Number::Access, "%1 cannot be opened for reading"};
    case Read: return {Number::Device, "%1 cannot be read"};
    case TooLarge: return {Number::Access, "%1 %2"};
    case ExamineTarget: return {Number::Access, "%1 cannot be examined"};
    case NotReplaceable: return {Number::Access, "%1 cannot be saved: only a regular file is replaced"};
    case CreateTemp: return {Number::Access, "%1 cannot be saved: the temporary file %2 cannot be created"};
    case Write: return {Number::Device, "%1 cannot be saved: writing %2 failed"};
    case Flush: return {Number::Device, "%1 cannot be saved: flushing %2 to disk failed"};
    case SetOwner: return {Number::Access, "%1 cannot be saved: the owner of %2 cannot be set"};
    case SetPermissions: return {Number::Access, "%1 cannot be saved: the permissions of %2 cannot be set"};
    case Close: return {Number::Device, "%1 cannot be saved: closing %2 failed"};
    case Rename: return {Number::Access, "%1 cannot be saved: %2 cannot be renamed to it"};
    case OpenDirectory: return {Number::Device, "%1 was saved, but its directory cannot be opened to flush it to disk"};
    case FlushDirectory: return {Number::Device, "%1 was saved, but flushing its directory to disk failed"};
    case OpenForWriting: return {Number::Access, "%1 cannot be opened for writing"};
    case MakeDirectory: return {Number::Access, "the directory %1 cannot be created"};
    }
    return {Number::Device, "%1 cannot be accessed"};
}

// What failed, naming the file and the system's reason, e.g.
// "/home/u/memory.bin cannot be opened for reading (Permission denied)"; a
// file of the wrong kind says what it is ("/home/u/memory.bin is a
// directory").
QString FailureText(const FileFailure& failure)
{
    const StepError error = ErrorOf(failure.step);
    const QString what = QString::fromLatin1(error.message);
    // A directory in the way says so as the system does ("Is a directory");
    // other kinds by name.
    QString reason = QString::fromLocal8Bit(FailureReason(failure));
    if (failure.step == FileStep::NotReplaceable)
        reason = failure.kind == FileKind::Directory
                     ? QString::fromLocal8Bit(failure.reason)
                     : QStringLiteral("it is %1").arg(QString::fromLocal8Bit(KindName(failure.kind)));
    if (failure.step == FileStep::WrongKind || failure.step == FileStep::TooLarge)
        return what.arg(PathText(failure.path), reason);
    return QStringLiteral("%1 (%2)").arg(what.contains(QLatin1String("%2"))
                                             ? what.arg(PathText(failure.path), PathText(failure.temp))
                                             : what.arg(PathText(failure.path)),
                                         reason);
}

// Raises the run-time error of a failed step: its error number (75 for
// access, 57 for other failures of the device, 61 when the disk is full), a
// title, and the text of what failed, e.g. "Path/File access error:
// /home/u/memory.bin cannot be opened for reading (Permission denied)".
[[noreturn]] void Raise(const FileFailure& failure)
{
    std::int32_t number = kPathFileAccessError;
    QString title = QStringLiteral("Path/File access error");
    if (ErrorOf(failure.step).number == Number::Device) {
        number = failure.diskFull ? kDiskFull : kDeviceIOError;
        title = failure.diskFull ? QStringLiteral("Disk full") : QStringLiteral("Device I/O error");
    }
    RaiseError(number, QStringLiteral("Kv5_emulator"), QStringLiteral("%1: %2").arg(title, FailureText(failure)));
}

// The bytes of a read, decoded; `read` bytes of the buffer were filled.
ProgramMemory DecodeRead(const std::array<std::uint8_t, kMemoryFileSize + 1>& buffer)
{
    return Decode(std::span(buffer.data(), kMemoryFileSize));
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

QString MemoryTempFileName(const QString& fileName) { return Decoded(ReplaceTempName(Encoded(fileName))); }

std::optional<ProgramMemory> Load(const QString& file)
{
    std::int64_t size = 0;
    return Load(file, size);
}

std::optional<ProgramMemory> Load(const QString& file, std::int64_t& size)
{
    const std::string path = Encoded(file);
    // Only a regular file of exactly that name is loaded (a link to one
    // counts); a missing one leaves the memory as it is, anything else of
    // that name is an error.
    FileKind kind = FileKind::Missing;
    if (const auto failure = FindFile(path, kind))
        Raise(*failure);
    if (kind == FileKind::Missing)
        return std::nullopt;
    if (kind != FileKind::Regular) {
        FileFailure failure{FileStep::WrongKind, 0, {}, false, path, {}, kind};
        Raise(failure);
    }
    // A short file fills the tables from the start; what it does not reach
    // reads as zero, the cleared value. One byte past 4976 is read to tell a
    // longer file, nothing further.
    std::array<std::uint8_t, kMemoryFileSize + 1> buffer{};
    std::size_t read = 0;
    if (const auto failure = ReadFileStart(path, buffer, read, size))
        Raise(*failure);
    return DecodeRead(buffer);
}

ProgramMemory LoadStream(int fd, std::int64_t& size)
{
    std::array<std::uint8_t, kMemoryFileSize + 1> buffer{};
    std::size_t read = 0;
    if (auto failure = ReadStreamStart(fd, buffer, read, size)) {
        failure->path = "/dev/stdin";
        Raise(*failure);
    }
    if (size < 0)
        size = read > kMemoryFileSize ? kLongerThanMemoryFile : static_cast<std::int64_t>(read);
    return DecodeRead(buffer);
}

// The save replaces the file atomically (see ReplaceFile): it is always
// either the old file or the complete new one of exactly 4976 bytes.
void Save(const QString& file, const ProgramMemory& memory) { SaveBytes(file, Encode(memory)); }

void SaveBytes(const QString& file, std::span<const std::uint8_t> bytes)
{
    if (const auto failure = ReplaceFile(Encoded(file), bytes))
        Raise(*failure);
}

bool SaveNewPrivateFile(const QString& file, const ProgramMemory& memory)
{
    const MemoryImage image = Encode(memory);
    const auto failure = ReplaceFile(Encoded(file), image, {0600, true, true});
    if (failure && failure->step == FileStep::Rename && failure->errnum == EEXIST)
        return false;
    if (failure)
        Raise(*failure);
    return true;
}

QString ResolvedMemoryPath(const QString& path, QString* problem)
{
    std::string resolved;
    FileKind kind = FileKind::Missing;
    if (const auto failure = ResolveFile(Encoded(path), resolved, kind)) {
        if (problem)
            *problem = FailureText(*failure);
        return {};
    }
    return Decoded(resolved);
}

std::optional<QByteArray> ReadInputFile(const QString& path, qsizetype limit, FileError& error)
{
    const bool standardInput = path == QLatin1String("-");
    std::string bytes;
    if (const auto failure =
            ReadWholeFile(standardInput ? std::string() : Encoded(path), 0, static_cast<std::size_t>(limit), bytes)) {
        error = FileErrorOf(standardInput ? QStringLiteral("standard input") : path, *failure);
        return std::nullopt;
    }
    return QByteArray::fromStdString(bytes);
}

std::optional<FileError> WriteOutputFile(const QString& path, const QByteArray& bytes)
{
    const auto failure =
        kv5::WriteOutputFile(Encoded(path), std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                      static_cast<std::size_t>(bytes.size())));
    if (!failure)
        return std::nullopt;
    return FileErrorOf(path, *failure);
}

} // namespace kv5
