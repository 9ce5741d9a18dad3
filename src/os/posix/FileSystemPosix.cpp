// The file operations of FileSystem.h on POSIX.
//
// Names are resolved by our own walk, one component at a time through
// directory descriptors (openat with O_PATH | O_NOFOLLOW), so that each link
// on the way is judged by the protected_symlinks rule before it is followed
// and nothing can be swapped between the judgement and the use: the kernel
// applies that rule only when its sysctl is on, and a save that renames over
// a file never lets the kernel follow the last link anyway.

#include "os/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <csignal>
#include <deque>
#include <string>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv5 {

namespace {

constexpr int kMaxLinks = 40; // as the kernel's MAXSYMLINKS

// Never destroyed: a save may run from an atexit handler, after the
// statics made since it was registered are gone.
std::function<void(FileStep, const std::string&)>& Observer()
{
    static auto* observer = new std::function<void(FileStep, const std::string&)>;
    return *observer;
}

void Observe(FileStep step, const std::string& temp)
{
    if (Observer())
        Observer()(step, temp);
}

FileFailure Failure(FileStep step, int errnum, std::string path, std::string temp = {})
{
    return FileFailure{step,
                       errnum,
                       std::strerror(errnum),
                       errnum == ENOSPC || errnum == EDQUOT,
                       std::move(path),
                       std::move(temp),
                       FileKind::Missing};
}

template <class Call>
auto RetryOnInterrupt(Call call)
{
    decltype(call()) result;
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

FileKind KindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Directory;
    if (S_ISFIFO(mode))
        return FileKind::Fifo;
    if (S_ISCHR(mode))
        return FileKind::CharacterDevice;
    if (S_ISBLK(mode))
        return FileKind::BlockDevice;
    return FileKind::Socket;
}

FileFailure WrongKind(const std::string& path, FileKind kind, FileStep step = FileStep::WrongKind)
{
    FileFailure failure = Failure(step, kind == FileKind::Directory ? EISDIR : EINVAL, path);
    failure.kind = kind;
    return failure;
}

// An owned descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
};

// Where a name led: the directory it ends in (a descriptor, and its path as
// walked) and the last name there.
struct Walk {
    Fd dir;
    std::string dirPath; // "" for the root, "." for the working directory
    std::string name;
    bool exists = false;
    struct stat st {};

    static std::string Join(const std::string& dirPath, const std::string& name)
    {
        if (dirPath.empty())
            return '/' + name;
        return dirPath == "." ? name : dirPath + '/' + name;
    }
    std::string path() const { return Join(dirPath, name); }
    FileKind kind() const { return exists ? KindOf(st.st_mode) : FileKind::Missing; }
};

// The path of the directory above `dirPath` as a walk writes it. Every
// name in a walked path is a directory, never a link (links are replaced by
// what they point to), so ".." may be taken away with the name before it.
std::string Parent(const std::string& dirPath)
{
    if (dirPath.empty())
        return dirPath; // the root's parent is the root
    if (dirPath == "." || dirPath == ".." || dirPath.ends_with("/.."))
        return dirPath == "." ? ".." : dirPath + "/..";
    const std::size_t slash = dirPath.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return dirPath.substr(0, slash);
}

std::deque<std::string> Components(const std::string& path)
{
    std::deque<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    // "dir/" and "." name the directory itself.
    if (parts.empty() || path.ends_with('/') || path.ends_with("/."))
        parts.push_back(".");
    return parts;
}

Fd OpenStart(bool absolute)
{
    return Fd(RetryOnInterrupt([&] { return ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC); }));
}

// The protected_symlinks rule: a link in a sticky directory that everyone
// may write is followed only by its owner, or when it belongs to the
// directory's owner.
bool MayFollow(const struct stat& link, const struct stat& directory)
{
    constexpr mode_t kShared = S_ISVTX | S_IWOTH;
    return (directory.st_mode & kShared) != kShared || link.st_uid == ::geteuid() || link.st_uid == directory.st_uid;
}

std::optional<FileFailure> ReadLink(int dir, const std::string& name, const std::string& path, const struct stat& st,
                                    std::string& text)
{
    std::size_t size = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 256;
    for (;;) {
        text.assign(size, '\0');
        const ssize_t n = ::readlinkat(dir, name.c_str(), text.data(), text.size());
        if (n < 0)
            return Failure(FileStep::FollowLink, errno, path);
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            return std::nullopt;
        }
        size *= 2;
    }
}

// Walks `path` to its last name; with `followLast` false a link in the last
// place is taken as the entry itself.
std::optional<FileFailure> Resolve(const std::string& path, Walk& walk, bool followLast = true)
{
    if (path.empty())
        return Failure(FileStep::ExamineEntry, ENOENT, path);
    const bool absolute = path.starts_with('/');
    walk.dir = OpenStart(absolute);
    walk.dirPath = absolute ? "" : ".";
    if (walk.dir.get() < 0)
        return Failure(FileStep::ExamineEntry, errno, absolute ? "/" : ".");
    std::deque<std::string> parts = Components(path);
    int links = 0;
    while (!parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        const bool last = parts.empty();
        const std::string here = Walk::Join(walk.dirPath, part);
        struct stat st {};
        if (::fstatat(walk.dir.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && last) {
                walk.name = part;
                walk.exists = false;
                return std::nullopt;
            }
            return Failure(FileStep::ExamineEntry, errno, path);
        }
        if (S_ISLNK(st.st_mode) && (followLast || !last)) {
            if (++links > kMaxLinks)
                return Failure(FileStep::FollowLink, ELOOP, path);
            struct stat dir {};
            if (::fstat(walk.dir.get(), &dir) != 0)
                return Failure(FileStep::ExamineEntry, errno, walk.dirPath.empty() ? "/" : walk.dirPath);
            if (!MayFollow(st, dir)) {
                FileFailure failure = Failure(FileStep::UnsafeLink, EACCES, here);
                failure.reason = "it is a link in a sticky directory that everyone may write, and it "
                                 "belongs neither to the user running the program nor to the "
                                 "directory's owner";
                return failure;
            }
            std::string text;
            if (auto failure = ReadLink(walk.dir.get(), part, path, st, text))
                return failure;
            if (text.empty())
                return Failure(FileStep::FollowLink, ENOENT, path);
            const std::deque<std::string> target = Components(text);
            parts.insert(parts.begin(), target.begin(), target.end());
            if (text.starts_with('/')) {
                walk.dir = OpenStart(true);
                walk.dirPath = "";
                if (walk.dir.get() < 0)
                    return Failure(FileStep::ExamineEntry, errno, "/");
            }
            continue;
        }
        if (last) {
            walk.name = part;
            walk.exists = true;
            walk.st = st;
            return std::nullopt;
        }
        if (!S_ISDIR(st.st_mode))
            return Failure(FileStep::ExamineEntry, ENOTDIR, path);
        Fd next(RetryOnInterrupt(
            [&] { return ::openat(walk.dir.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
        if (next.get() < 0)
            return Failure(FileStep::ExamineEntry, errno, path);
        walk.dir = std::move(next);
        walk.dirPath = part == ".." ? Parent(walk.dirPath) : here;
    }
    return std::nullopt; // not reached: Components gives at least one part
}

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

// Reads into `buffer` until it is full or the file ends.
int ReadAll(int fd, std::span<std::uint8_t> buffer, std::size_t& done)
{
    done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// The temporary file's mode and owner once its data are on disk: the old
// file's, or for a new file the mode asked for.
struct TargetMode {
    mode_t mode;
    bool giveOwner;
    uid_t uid;
    gid_t gid;
};

TargetMode ModeFor(const Walk& walk, const ReplaceOptions& options)
{
    if (walk.exists)
        return {static_cast<mode_t>(walk.st.st_mode & 07777), ::geteuid() == 0, walk.st.st_uid, walk.st.st_gid};
    const mode_t asked = static_cast<mode_t>(options.newFileMode & 07777);
    return {options.exactMode ? asked : static_cast<mode_t>(asked & ~CurrentUmask()), false, 0, 0};
}

// Writes the temporary file: created 0600, exclusive, never through a link;
// the data written and flushed; only then the target's owner and mode.
// On a failure it is removed.
std::optional<FileFailure> WriteTemp(const Walk& walk, const std::string& temp, std::span<const std::uint8_t> bytes,
                                     const TargetMode& target)
{
    const std::string targetPath = walk.path();
    const std::string tempPath = Walk::Join(walk.dirPath, temp);
    const int dir = walk.dir.get();
    // A temporary file of this process's name can only be one an earlier
    // process with the same id left behind; it is replaced.
    ::unlinkat(dir, temp.c_str(), 0);
    Fd fd(RetryOnInterrupt(
        [&] { return ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); }));
    if (fd.get() < 0)
        return Failure(FileStep::CreateTemp, errno, targetPath, tempPath);
    // The mode is 0600 whatever the umask, which may have taken bits away.
    ::fchmod(fd.get(), 0600);
    Observe(FileStep::CreateTemp, tempPath);
    const auto fail = [&](FileStep step, int e) {
        ::close(fd.release());
        ::unlinkat(dir, temp.c_str(), 0);
        return Failure(step, e, targetPath, tempPath);
    };
    if (const int e = WriteAll(fd.get(), bytes))
        return fail(FileStep::Write, e);
    Observe(FileStep::Write, tempPath);
    if (::fsync(fd.get()) != 0)
        return fail(FileStep::Flush, errno);
    Observe(FileStep::Flush, tempPath);
    // Only root can give a file away, and a save by root must not take a
    // user's file from them. The owner goes first: fchown may clear the
    // set-id bits that fchmod then puts back.
    if (target.giveOwner) {
        if (::fchown(fd.get(), target.uid, target.gid) != 0)
            return fail(FileStep::SetOwner, errno);
        Observe(FileStep::SetOwner, tempPath);
    }
    if (::fchmod(fd.get(), target.mode) != 0)
        return fail(FileStep::SetPermissions, errno);
    Observe(FileStep::SetPermissions, tempPath);
    if (::close(fd.release()) != 0) {
        const int e = errno;
        ::unlinkat(dir, temp.c_str(), 0);
        return Failure(FileStep::Close, e, targetPath, tempPath);
    }
    Observe(FileStep::Close, tempPath);
    return std::nullopt;
}

// Renames the temporary file to the target's name; with `neverReplace`
// only while no entry of that name exists (EEXIST otherwise).
int RenameTemp(int dir, const std::string& temp, const std::string& name, bool neverReplace)
{
    if (!neverReplace)
        return ::renameat(dir, temp.c_str(), dir, name.c_str()) == 0 ? 0 : errno;
    if (::renameat2(dir, temp.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without RENAME_NOREPLACE: a hard link fails on an
    // existing name too.
    if (::linkat(dir, temp.c_str(), dir, name.c_str(), 0) != 0)
        return errno;
    ::unlinkat(dir, temp.c_str(), 0);
    return 0;
}

// The rename is durable only once the directory is on disk too. File systems
// that cannot flush a directory say EINVAL; there is nothing more to do there.
std::optional<FileFailure> FlushDirectory(const Walk& walk)
{
    Fd dirFd(RetryOnInterrupt([&] { return ::openat(walk.dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (dirFd.get() < 0)
        return Failure(FileStep::OpenDirectory, errno, walk.path());
    if (::fsync(dirFd.get()) != 0 && errno != EINVAL)
        return Failure(FileStep::FlushDirectory, errno, walk.path());
    return std::nullopt;
}

std::optional<FileFailure> ReplaceResolved(const Walk& walk, std::span<const std::uint8_t> bytes,
                                           const ReplaceOptions& options)
{
    if (walk.exists && !S_ISREG(walk.st.st_mode))
        return WrongKind(walk.path(), walk.kind(), FileStep::NotReplaceable);
    const std::string temp = ReplaceTempName(walk.name);
    if (auto failure = WriteTemp(walk, temp, bytes, ModeFor(walk, options)))
        return failure;
    if (const int e = RenameTemp(walk.dir.get(), temp, walk.name, options.neverReplace)) {
        ::unlinkat(walk.dir.get(), temp.c_str(), 0);
        return Failure(FileStep::Rename, e, walk.path(), Walk::Join(walk.dirPath, temp));
    }
    return FlushDirectory(walk);
}

// Opens the file a walk ended at, never through a link (a link swapped in
// since fails with ELOOP).
Fd OpenWalked(const Walk& walk, int flags)
{
    return Fd(
        RetryOnInterrupt([&] { return ::openat(walk.dir.get(), walk.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC); }));
}

// Removes `<name>.<pid>.tmp` of processes that are gone from the directory.
int RemoveTempsIn(int dirFd, const std::string& name)
{
    const std::string prefix = name + '.';
    const std::string suffix = ".tmp";
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return 0;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string file = entry->d_name;
        if (file.size() <= prefix.size() + suffix.size() || !file.starts_with(prefix) || !file.ends_with(suffix))
            continue;
        const std::string digits = file.substr(prefix.size(), file.size() - prefix.size() - suffix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        // A process that is gone says ESRCH; one that lives (or that we may
        // not signal) keeps its file.
        if (pid == ::getpid() || pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st {};
        if (::fstatat(listFd, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && ::unlinkat(listFd, file.c_str(), 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace

struct OutputStream::State {
    Walk walk;
    Fd fd;
    bool replacing = false; // a temporary file to rename over the target
    std::string temp;       // its name in walk.dir
    TargetMode target{};
};

OutputStream::OutputStream() = default;

OutputStream::~OutputStream() { abandon(); }

std::optional<FileFailure> OutputStream::open(const std::string& path)
{
    abandon();
    auto state = std::make_unique<State>();
    Walk& walk = state->walk;
    if (auto failure = Resolve(path, walk)) {
        if (failure->step == FileStep::ExamineEntry)
            failure->step = FileStep::ExamineTarget;
        return failure;
    }
    const FileKind kind = walk.kind();
    if (kind == FileKind::Fifo || kind == FileKind::CharacterDevice) {
        // Written into as it is: a FIFO waits here for its reader.
        state->fd = OpenWalked(walk, O_WRONLY);
        if (state->fd.get() < 0)
            return Failure(FileStep::OpenForWriting, errno, walk.path());
        struct stat st {};
        if (::fstat(state->fd.get(), &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)))
            return WrongKind(walk.path(), KindOf(st.st_mode), FileStep::NotReplaceable);
        m = std::move(state);
        return std::nullopt;
    }
    if (kind != FileKind::Missing && kind != FileKind::Regular)
        return WrongKind(walk.path(), kind, FileStep::NotReplaceable);
    state->replacing = true;
    state->temp = ReplaceTempName(walk.name);
    state->target = ModeFor(walk, {});
    const int dir = walk.dir.get();
    ::unlinkat(dir, state->temp.c_str(), 0);
    state->fd = Fd(RetryOnInterrupt([&] {
        return ::openat(dir, state->temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }));
    if (state->fd.get() < 0)
        return Failure(FileStep::CreateTemp, errno, walk.path(), Walk::Join(walk.dirPath, state->temp));
    ::fchmod(state->fd.get(), 0600);
    m = std::move(state);
    return std::nullopt;
}

std::optional<FileFailure> OutputStream::write(std::span<const std::uint8_t> bytes)
{
    if (!m)
        return Failure(FileStep::Write, EBADF, {});
    if (const int e = WriteAll(m->fd.get(), bytes))
        return Failure(FileStep::Write, e, m->walk.path());
    return std::nullopt;
}

std::optional<FileFailure> OutputStream::commit()
{
    if (!m)
        return Failure(FileStep::Close, EBADF, {});
    const std::unique_ptr<State> state = std::move(m);
    const Walk& walk = state->walk;
    const int dir = walk.dir.get();
    const std::string tempPath = Walk::Join(walk.dirPath, state->temp);
    const auto fail = [&](FileStep step, int e) {
        if (state->replacing)
            ::unlinkat(dir, state->temp.c_str(), 0);
        return Failure(step, e, walk.path(), state->replacing ? tempPath : std::string());
    };
    if (!state->replacing)
        return ::close(state->fd.release()) == 0 ? std::nullopt
                                                 : std::optional(Failure(FileStep::Close, errno, walk.path()));
    const int fd = state->fd.get();
    if (::fsync(fd) != 0)
        return fail(FileStep::Flush, errno);
    if (state->target.giveOwner && ::fchown(fd, state->target.uid, state->target.gid) != 0)
        return fail(FileStep::SetOwner, errno);
    if (::fchmod(fd, state->target.mode) != 0)
        return fail(FileStep::SetPermissions, errno);
    if (::close(state->fd.release()) != 0)
        return fail(FileStep::Close, errno);
    if (const int e = RenameTemp(dir, state->temp, walk.name, false))
        return fail(FileStep::Rename, e);
    return FlushDirectory(walk);
}

void OutputStream::abandon()
{
    if (!m)
        return;
    if (m->replacing) {
        ::close(m->fd.release());
        ::unlinkat(m->walk.dir.get(), m->temp.c_str(), 0);
    }
    m.reset();
}

std::string CreateInDirectoryProblem(const std::string& directory)
{
    if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return {};
    return std::strerror(errno);
}

std::string KindName(FileKind kind)
{
    switch (kind) {
    case FileKind::Missing: return "nothing";
    case FileKind::Regular: return "a regular file";
    case FileKind::Directory: return "a directory";
    case FileKind::Fifo: return "a FIFO";
    case FileKind::CharacterDevice: return "a character device";
    case FileKind::BlockDevice: return "a block device";
    case FileKind::Socket: return "a socket";
    }
    return "something else";
}

std::string FailureReason(const FileFailure& failure)
{
    if (failure.step == FileStep::WrongKind || failure.step == FileStep::NotReplaceable)
        return failure.kind == FileKind::Directory ? "is a directory"
                                                   : "is not a regular file (" + KindName(failure.kind) + ')';
    return failure.reason;
}

std::optional<FileFailure> ResolveFile(const std::string& path, std::string& resolved, FileKind& kind)
{
    Walk walk;
    if (auto failure = Resolve(path, walk))
        return failure;
    resolved = walk.path();
    kind = walk.kind();
    return std::nullopt;
}

std::optional<FileFailure> FindFile(const std::string& path, FileKind& kind)
{
    kind = FileKind::Missing;
    bool listed = false;
    if (auto failure = DirectoryLists(path, listed))
        return failure;
    if (!listed)
        return std::nullopt;
    Walk walk;
    if (auto failure = Resolve(path, walk)) {
        // A link whose target's directory is missing dangles too.
        if (failure->step == FileStep::ExamineEntry && failure->errnum == ENOENT)
            return std::nullopt;
        return failure;
    }
    kind = walk.kind();
    return std::nullopt;
}

std::optional<FileFailure> ReadFileStart(const std::string& path, std::span<std::uint8_t> buffer, std::size_t& read,
                                         std::int64_t& size)
{
    read = 0;
    size = 0;
    Walk walk;
    if (auto failure = Resolve(path, walk))
        return failure;
    if (!walk.exists)
        return Failure(FileStep::OpenForReading, ENOENT, path);
    if (!S_ISREG(walk.st.st_mode))
        return WrongKind(path, walk.kind());
    // Not blocking: should a FIFO have taken the file's place meanwhile, the
    // open does not wait for a writer, and the check below refuses it.
    Fd fd = OpenWalked(walk, O_RDONLY | O_NONBLOCK);
    if (fd.get() < 0)
        return Failure(FileStep::OpenForReading, errno, path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return Failure(FileStep::Read, errno, path);
    if (!S_ISREG(st.st_mode))
        return WrongKind(path, KindOf(st.st_mode));
    size = st.st_size;
    if (const int e = ReadAll(fd.get(), buffer, read))
        return Failure(FileStep::Read, e, path);
    return std::nullopt;
}

std::optional<FileFailure> ReadStreamStart(int fd, std::span<std::uint8_t> buffer, std::size_t& read,
                                           std::int64_t& size)
{
    struct stat st {};
    size = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
    if (const int e = ReadAll(fd, buffer, read))
        return Failure(FileStep::Read, e, {});
    return std::nullopt;
}

std::optional<FileFailure> ReadWholeFile(const std::string& path, int fd, std::size_t limit, std::string& bytes)
{
    bytes.clear();
    Fd owned;
    std::string name = path;
    if (!path.empty()) {
        Walk walk;
        if (auto failure = Resolve(path, walk))
            return failure;
        if (!walk.exists)
            return Failure(FileStep::OpenForReading, ENOENT, name);
        if (S_ISDIR(walk.st.st_mode) || S_ISSOCK(walk.st.st_mode))
            return WrongKind(name, walk.kind());
        owned = OpenWalked(walk, O_RDONLY);
        if (owned.get() < 0)
            return Failure(FileStep::OpenForReading, errno, name);
        fd = owned.get();
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(std::min<std::int64_t>(st.st_size, limit + 1)));
    char chunk[65536];
    while (bytes.size() <= limit) {
        const std::size_t want = std::min(sizeof chunk, limit + 1 - bytes.size());
        const ssize_t n = RetryOnInterrupt([&] { return ::read(fd, chunk, want); });
        if (n < 0)
            return Failure(FileStep::Read, errno, name);
        if (n == 0)
            return std::nullopt;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    FileFailure failure = Failure(FileStep::TooLarge, EFBIG, name);
    failure.reason = "is longer than " + std::to_string(limit) + " bytes";
    return failure;
}

std::optional<FileFailure> ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes,
                                       const ReplaceOptions& options)
{
    Walk walk;
    // A new file is made under the name itself: nothing of that name, a link
    // included, is replaced or followed.
    if (auto failure = Resolve(path, walk, !options.neverReplace)) {
        if (failure->step == FileStep::ExamineEntry)
            failure->step = FileStep::ExamineTarget;
        return failure;
    }
    if (options.neverReplace && walk.exists)
        return Failure(FileStep::Rename, EEXIST, walk.path());
    return ReplaceResolved(walk, bytes, options);
}

std::optional<FileFailure> WriteOutputFile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    Walk walk;
    if (auto failure = Resolve(path, walk)) {
        if (failure->step == FileStep::ExamineEntry)
            failure->step = FileStep::ExamineTarget;
        return failure;
    }
    const FileKind kind = walk.kind();
    if (kind == FileKind::Missing || kind == FileKind::Regular)
        return ReplaceResolved(walk, bytes, {});
    if (kind != FileKind::Fifo && kind != FileKind::CharacterDevice)
        return WrongKind(walk.path(), kind, FileStep::NotReplaceable);
    // Written into as it is: a FIFO waits here for its reader.
    Fd fd = OpenWalked(walk, O_WRONLY);
    if (fd.get() < 0)
        return Failure(FileStep::OpenForWriting, errno, walk.path());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)))
        return WrongKind(walk.path(), KindOf(st.st_mode), FileStep::NotReplaceable);
    if (const int e = WriteAll(fd.get(), bytes))
        return Failure(FileStep::Write, e, walk.path());
    if (::close(fd.release()) != 0)
        return Failure(FileStep::Close, errno, walk.path());
    return std::nullopt;
}

std::optional<FileFailure> MakePrivateDirectory(const std::string& path)
{
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return Failure(FileStep::MakeDirectory, errno, prefix);
        if (end == std::string::npos)
            break;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return Failure(FileStep::MakeDirectory, errno, path);
    if (!S_ISDIR(st.st_mode))
        return Failure(FileStep::MakeDirectory, ENOTDIR, path);
    return std::nullopt;
}

std::string ReplaceTempName(const std::string& fileName)
{
    return fileName + '.' + std::to_string(::getpid()) + ".tmp";
}

int RemoveLeftoverTemps(const std::string& path)
{
    int removed = 0;
    // Beside the name itself, where a save of an older version or a link's
    // name may have left them.
    {
        Fd dir(RetryOnInterrupt([&] { return ::open(DirectoryOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
        if (dir.get() >= 0)
            removed += RemoveTempsIn(dir.get(), NameOf(path));
    }
    // Beside the file the links lead to, where the saves write them.
    Walk walk;
    if (!Resolve(path, walk) && walk.path() != path)
        removed += RemoveTempsIn(walk.dir.get(), walk.name);
    return removed;
}

// umask() itself can only be read by setting it, which races with other
// threads creating files; the kernel shows it in /proc.
unsigned CurrentUmask()
{
    unsigned mask = 022;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "Umask:", 6) == 0) {
                mask = static_cast<unsigned>(std::strtoul(line + 6, nullptr, 8));
                break;
            }
        std::fclose(status);
    }
    return mask;
}

void SetReplaceStepObserver(std::function<void(FileStep, const std::string&)> observer)
{
    Observer() = std::move(observer);
}

} // namespace kv5
