// The file operations of FileSystem.h on POSIX.

#include "os/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <csignal>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv5 {

namespace {

FileFailure Failure(FileStep step, int errnum, std::string path, std::string temp = {})
{
    return FileFailure{step, errnum, std::strerror(errnum), errnum == ENOSPC || errnum == EDQUOT,
                       std::move(path), std::move(temp)};
}

template <class Call>
int RetryOnInterrupt(Call call)
{
    int result;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

std::string DirectoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Whether the directory of `path` lists an entry named exactly as the file.
std::optional<FileFailure> DirectoryLists(const std::string& path, bool& found)
{
    const std::string directory = DirectoryOf(path);
    const std::string name = NameOf(path);
    DIR* dir = ::opendir(directory.c_str());
    if (!dir)
        return Failure(FileStep::OpenListing, errno, directory);
    found = false;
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
        return Failure(FileStep::ReadListing, readError, directory);
    return std::nullopt;
}

// Where the new file goes: the file itself, or the one a link in its place
// points to, and the permission bits and owner to give it (none for a new
// file).
struct Target {
    std::string path;
    std::optional<mode_t> mode;
    uid_t uid = 0;
    gid_t gid = 0;
};

// The name at the end of a chain of links that ends nowhere: each link's
// text, taken relative to the link's own directory. False on a loop or a
// link that cannot be read.
bool FollowDanglingLink(std::string path, std::string& end)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return false;
            end = path;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            errno = EEXIST; // it exists after all; the caller's realpath will say
            return false;
        }
        std::string text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
        if (n < 0)
            return false;
        text.resize(static_cast<std::size_t>(n));
        path = text.starts_with('/') ? text : DirectoryOf(path) + '/' + text;
    }
    errno = ELOOP;
    return false;
}

std::optional<FileFailure> ResolveTarget(const std::string& path, Target& target)
{
    target = Target{path, std::nullopt};
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        return Failure(FileStep::ExamineTarget, errno, path);
    }
    if (S_ISLNK(st.st_mode)) {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved) {
            // A dangling link is followed as the load follows it: the file
            // it names is created.
            if (errno != ENOENT || !FollowDanglingLink(path, target.path))
                return Failure(FileStep::FollowLink, errno, path);
            return std::nullopt;
        }
        target.path = resolved;
        std::free(resolved);
        if (::stat(target.path.c_str(), &st) != 0)
            return std::nullopt;
    }
    target.mode = st.st_mode & 07777;
    target.uid = st.st_uid;
    target.gid = st.st_gid;
    return std::nullopt;
}

// Creates the temporary file, empty, with the target's permission bits.
std::optional<FileFailure> CreateTemp(const Target& target, const std::string& temp, int& fd)
{
    // A temporary file of this process's name can only be one an earlier
    // process with the same id left behind; it is replaced.
    ::unlink(temp.c_str());
    fd = RetryOnInterrupt([&] {
        return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    });
    if (fd < 0)
        return Failure(FileStep::CreateTemp, errno, target.path, temp);
    const auto fail = [&](FileStep step) {
        const int e = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return Failure(step, e, target.path, temp);
    };
    // Only root can give a file away, and a save by root must not take a
    // user's file from them. The owner goes first: fchown may clear the
    // set-id bits that fchmod then puts back.
    if (target.mode && ::geteuid() == 0 && ::fchown(fd, target.uid, target.gid) != 0)
        return fail(FileStep::SetOwner);
    if (target.mode && ::fchmod(fd, *target.mode) != 0)
        return fail(FileStep::SetPermissions);
    return std::nullopt;
}

// Writes all of `bytes`; returns 0 or the errno of the failure.
int WriteAll(int fd, std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Writes, flushes and closes the temporary file; on a failure it is removed.
std::optional<FileFailure> WriteTemp(int fd, std::span<const std::uint8_t> bytes,
                                     const Target& target, const std::string& temp)
{
    FileStep step = FileStep::Write;
    int e = WriteAll(fd, bytes);
    if (e == 0 && ::fsync(fd) != 0) {
        step = FileStep::Flush;
        e = errno;
    }
    if (e != 0) {
        ::close(fd);
    } else if (::close(fd) != 0) {
        step = FileStep::Close;
        e = errno;
    }
    if (e == 0)
        return std::nullopt;
    ::unlink(temp.c_str());
    return Failure(step, e, target.path, temp);
}

// The rename is durable only once the directory is on disk too. File systems
// that cannot flush a directory say EINVAL; there is nothing more to do there.
std::optional<FileFailure> FlushDirectory(const Target& target)
{
    const std::string directory = DirectoryOf(target.path);
    const int dirFd = RetryOnInterrupt(
        [&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (dirFd < 0)
        return Failure(FileStep::OpenDirectory, errno, target.path);
    if (::fsync(dirFd) != 0 && errno != EINVAL) {
        const int e = errno;
        ::close(dirFd);
        return Failure(FileStep::FlushDirectory, e, target.path);
    }
    ::close(dirFd);
    return std::nullopt;
}

} // namespace

std::optional<FileFailure> FindFile(const std::string& path, FileKind& kind)
{
    kind = FileKind::Missing;
    bool listed = false;
    if (auto failure = DirectoryLists(path, listed))
        return failure;
    if (!listed)
        return std::nullopt;
    // stat follows a link; a dangling one is not a file.
    struct stat st {};
    kind = FileKind::Other;
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? std::nullopt
                               : std::optional(Failure(FileStep::ExamineEntry, errno, path));
    if (S_ISREG(st.st_mode))
        kind = FileKind::Regular;
    return std::nullopt;
}

std::optional<FileFailure> ReadFileStart(const std::string& path, std::span<std::uint8_t> buffer)
{
    const int fd = RetryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0)
        return Failure(FileStep::OpenForReading, errno, path);
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return Failure(FileStep::Read, e, path);
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return std::nullopt;
}

// The replace never rewrites the file in place: it writes the new bytes to a
// temporary file beside it, flushes that to disk, renames it over the file
// and flushes the directory, so that after a crash, a kill, a full disk or a
// power cut the file is either the old one or the complete new one. The new
// file has exactly the bytes given (a longer old file is not kept).
std::optional<FileFailure> ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    Target target;
    if (auto failure = ResolveTarget(path, target))
        return failure;
    const std::string temp = DirectoryOf(target.path) + '/' + ReplaceTempName(NameOf(path));
    int fd = -1;
    if (auto failure = CreateTemp(target, temp, fd))
        return failure;
    if (auto failure = WriteTemp(fd, bytes, target, temp))
        return failure;
    if (::rename(temp.c_str(), target.path.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        return Failure(FileStep::Rename, e, target.path, temp);
    }
    return FlushDirectory(target);
}

std::string ReplaceTempName(const std::string& fileName)
{
    return fileName + '.' + std::to_string(::getpid()) + ".tmp";
}

int RemoveLeftoverTemps(const std::string& path)
{
    const std::string directory = DirectoryOf(path);
    const std::string prefix = NameOf(path) + '.';
    const std::string suffix = ".tmp";
    DIR* dir = ::opendir(directory.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix)
            || !name.ends_with(suffix))
            continue;
        const std::string digits =
            name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        // A process that is gone says ESRCH; one that lives (or that we may
        // not signal) keeps its file.
        if (pid == ::getpid() || pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st {};
        const std::string file = directory + '/' + name;
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(file.c_str()) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace kv5
