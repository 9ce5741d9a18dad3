// The memory file's codec and its load and atomic save.

#include "MemoryFile.h"

#include "RuntimeError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv5 {

namespace {

// Error numbers of failing file operations.
constexpr std::int32_t kDeviceIOError = 57;
constexpr std::int32_t kDiskFull = 61;
constexpr std::int32_t kPathFileAccessError = 75;

void Put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v)
{
    Put16(p, static_cast<std::uint16_t>(v));
    Put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t Get32(const std::uint8_t* p)
{
    return std::uint32_t{Get16(p)} | (std::uint32_t{Get16(p + 2)} << 16);
}

} // namespace

MemoryImage Encode(const ProgramMemory& memory)
{
    MemoryImage image{};
    std::uint8_t* p = image.data();
    for (const std::int32_t a : memory.lAssignment.items()) {
        Put32(p, static_cast<std::uint32_t>(a));
        p += 4;
    }
    for (const TimeSlot& s : memory.tSlots.items()) {
        p[0] = s.Hour;
        p[1] = s.Minute;
        Put16(p + 2, static_cast<std::uint16_t>(s.Temperature));
        Put16(p + 4, static_cast<std::uint16_t>(s.Used));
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
        a = static_cast<std::int32_t>(Get32(p));
        p += 4;
    }
    for (TimeSlot& s : memory.tSlots.items()) {
        s.Hour = p[0];
        s.Minute = p[1];
        s.Temperature = static_cast<std::int16_t>(Get16(p + 2));
        s.Used = static_cast<Bool16>(Get16(p + 4));
        p += 6;
    }
    return memory;
}

namespace {

QString PathText(const QByteArray& path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(QFile::decodeName(path)));
}

// Raises a run-time error that names the file and the system's reason, e.g.
// "Path/File access error: /home/u/memory.bin cannot be opened for reading
// (Permission denied)".
[[noreturn]] void RaiseFileError(int errnum, const QString& what)
{
    std::int32_t number = kDeviceIOError;
    QString title = QStringLiteral("Device I/O error");
    if (errnum == ENOSPC || errnum == EDQUOT) {
        number = kDiskFull;
        title = QStringLiteral("Disk full");
    }
    RaiseError(number, QStringLiteral("Kv5_emulator"),
               QStringLiteral("%1: %2 (%3)")
                   .arg(title, what, QString::fromLocal8Bit(std::strerror(errnum))));
}

[[noreturn]] void RaiseAccessError(int errnum, const QString& what)
{
    RaiseError(kPathFileAccessError, QStringLiteral("Kv5_emulator"),
               QStringLiteral("Path/File access error: %1 (%2)")
                   .arg(what, QString::fromLocal8Bit(std::strerror(errnum))));
}

QByteArray DirectoryOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// Whether the directory of `path` lists an entry named exactly as the file
// (compared case-sensitively as the file system reports the name).
bool DirectoryListsFile(const QByteArray& path)
{
    const QByteArray directory = DirectoryOf(path);
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    DIR* dir = ::opendir(directory.constData());
    if (!dir)
        RaiseAccessError(errno, QStringLiteral("the directory %1 cannot be listed")
                                    .arg(PathText(directory)));
    bool found = false;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (name == entry->d_name) {
            found = true;
            break;
        }
    }
    const int readError = found ? 0 : errno;
    ::closedir(dir);
    if (readError != 0)
        RaiseFileError(readError, QStringLiteral("the directory %1 cannot be listed")
                                      .arg(PathText(directory)));
    return found;
}

int RetryOnInterrupt(const std::function<int()>& call)
{
    int result;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

// Reads up to image.size() bytes from the start of the file; what the file
// does not reach stays as it was in `image`.
void ReadAll(int fd, MemoryImage& image, const QByteArray& path)
{
    std::size_t done = 0;
    while (done < image.size()) {
        const ssize_t n = ::read(fd, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            RaiseFileError(e, QStringLiteral("%1 cannot be read").arg(PathText(path)));
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
}

// Writes the whole image; returns 0 or the errno of the failure.
int WriteAll(int fd, const MemoryImage& image)
{
    std::size_t done = 0;
    while (done < image.size()) {
        const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace

QString MemoryTempFileName(const QString& fileName)
{
    return QStringLiteral("%1.%2.tmp").arg(fileName).arg(::getpid());
}

std::optional<ProgramMemory> Load(const QString& file)
{
    const QByteArray path = QFile::encodeName(file);
    if (!DirectoryListsFile(path))
        return std::nullopt;
    // Only a regular file is loaded (a link to one counts); a directory or a
    // dangling link of that name is passed over like a missing file.
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        RaiseAccessError(errno, QStringLiteral("%1 cannot be examined").arg(PathText(path)));
    }
    if (!S_ISREG(st.st_mode))
        return std::nullopt;

    const int fd = RetryOnInterrupt([&] { return ::open(path.constData(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0)
        RaiseAccessError(errno, QStringLiteral("%1 cannot be opened for reading").arg(PathText(path)));
    // A short file fills the tables from the start; what it does not reach
    // reads as zero, the cleared value. Nothing past byte 4976 is read.
    MemoryImage image{};
    ReadAll(fd, image, path);
    ::close(fd);
    return Decode(image);
}

// The save never rewrites the file in place: it writes the new memory to a
// temporary file beside it, flushes that to disk, renames it over the file
// and flushes the directory, so that after a crash, a kill, a full disk or a
// power cut the file is either the old one or the complete new one. The
// new file has exactly 4976 bytes (a longer old file is not kept), and takes
// the permission bits of the file it replaces. A link in its place is
// followed, so the file it points to is the one replaced.
void Save(const QString& file, const ProgramMemory& memory)
{
    const MemoryImage image = Encode(memory);

    QByteArray target = QFile::encodeName(file);
    struct stat st {};
    bool keepMode = false;
    if (::lstat(target.constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            char* resolved = ::realpath(target.constData(), nullptr);
            if (!resolved)
                RaiseAccessError(errno, QStringLiteral("the link %1 cannot be followed")
                                            .arg(PathText(target)));
            target = QByteArray(resolved);
            std::free(resolved);
            keepMode = ::stat(target.constData(), &st) == 0;
        } else {
            keepMode = true;
        }
    } else if (errno != ENOENT) {
        RaiseAccessError(errno, QStringLiteral("%1 cannot be examined").arg(PathText(target)));
    }
    const QByteArray directory = DirectoryOf(target);
    const QByteArray temp =
        directory + '/' + QFile::encodeName(MemoryTempFileName(QFileInfo(file).fileName()));
    const QString targetText = PathText(target);

    // A temporary file of this process's name can only be one an earlier
    // process with the same id left behind; it is replaced.
    ::unlink(temp.constData());
    const int fd = RetryOnInterrupt([&] {
        return ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    });
    if (fd < 0)
        RaiseAccessError(errno, QStringLiteral("%1 cannot be saved: the temporary file %2 "
                                               "cannot be created")
                                    .arg(targetText, PathText(temp)));
    auto fail = [&](int errnum, const QString& what, bool access) {
        ::close(fd);
        ::unlink(temp.constData());
        const QString text =
            QStringLiteral("%1 cannot be saved: %2").arg(targetText, what.arg(PathText(temp)));
        if (access)
            RaiseAccessError(errnum, text);
        RaiseFileError(errnum, text);
    };
    if (keepMode && ::fchmod(fd, st.st_mode & 07777) != 0)
        fail(errno, QStringLiteral("the permissions of %1 cannot be set"), true);
    if (const int e = WriteAll(fd, image))
        fail(e, QStringLiteral("writing %1 failed"), false);
    if (::fsync(fd) != 0)
        fail(errno, QStringLiteral("flushing %1 to disk failed"), false);
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(temp.constData());
        RaiseFileError(e, QStringLiteral("%1 cannot be saved: closing %2 failed")
                              .arg(targetText, PathText(temp)));
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int e = errno;
        ::unlink(temp.constData());
        RaiseAccessError(e, QStringLiteral("%1 cannot be saved: %2 cannot be renamed to it")
                                .arg(targetText, PathText(temp)));
    }

    // The rename is durable only once the directory is on disk too. File
    // systems that cannot flush a directory say EINVAL; there is nothing
    // more to do on those.
    const int dirFd = RetryOnInterrupt(
        [&] { return ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (dirFd < 0)
        RaiseFileError(errno, QStringLiteral("%1 was saved, but its directory cannot be opened to "
                                             "flush it to disk")
                                  .arg(targetText));
    if (::fsync(dirFd) != 0 && errno != EINVAL) {
        const int e = errno;
        ::close(dirFd);
        RaiseFileError(e, QStringLiteral("%1 was saved, but flushing its directory to disk failed")
                              .arg(targetText));
    }
    ::close(dirFd);
}

} // namespace kv5
