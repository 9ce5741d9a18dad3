#pragma once
// The file operations of the programs: finding a file by its exact name,
// reading with a bound, replacing a file atomically and writing an output.
// This header is standard C++ only; FileSystemPosix.cpp holds the POSIX
// calls, and a port to another system replaces that one file.
//
// Every name is resolved the same way: a link is followed only where the
// kernel's protected_symlinks rule would follow it, whatever the system's
// setting (a link in a sticky directory that everyone may write is followed
// only when it belongs to the user running the program or to the
// directory's owner), so a program run by root in such a directory never
// writes or reads where another user's link points.
//
// Each operation returns what failed (nothing on success) instead of raising,
// so that every caller words its own message and picks its own error number.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace kv5 {

// Every step that can fail, in the order the operations take them.
enum class FileStep {
    // Resolving a name (every operation)
    ExamineEntry, // an entry on the way cannot be examined
    FollowLink,   // a link on the way cannot be read, or the links loop
    UnsafeLink,   // a link that the protected_symlinks rule does not follow
    WrongKind,    // the entry is of a kind the operation does not read (kind says which)
    // FindFile
    OpenListing, // the directory cannot be opened to list it
    ReadListing, // reading the directory's entries failed
    // ReadFileStart, ReadWholeFile
    OpenForReading,
    Read,
    TooLarge, // ReadWholeFile: longer than its limit
    // ReplaceFile
    ExamineTarget,  // the entry to be replaced cannot be examined
    NotReplaceable, // it is not a regular file (kind says what it is)
    CreateTemp,     // the temporary file beside it cannot be created
    Write,
    Flush,          // the temporary file cannot be flushed to disk
    SetOwner,       // (as root) the old file's owner and group cannot be given to it
    SetPermissions, // the old file's permission bits cannot be given to it
    Close,
    Rename,         // the temporary file cannot be renamed over the file
    OpenDirectory,  // after the rename: the directory cannot be opened to flush it
    FlushDirectory, // after the rename: flushing the directory failed
    // WriteOutputFile into a FIFO or character device
    OpenForWriting,
    // MakePrivateDirectory
    MakeDirectory,
};

enum class FileKind {
    Missing, // no entry of that name (a dangling link's target included)
    Regular,
    Directory,
    Fifo,
    CharacterDevice,
    BlockDevice,
    Socket,
};

struct FileFailure {
    FileStep step;
    int errnum = 0;                    // the system's error code
    std::string reason;                // the system's text for it, or why the step refused
    bool diskFull = false;             // the disk or the user's quota is full
    std::string path;                  // the file the step acted on (the directory, when listing; the link)
    std::string temp;                  // ReplaceFile from CreateTemp on: its temporary file
    FileKind kind = FileKind::Missing; // WrongKind: what the entry is
};

// "a directory", "a FIFO", "a character device" ... for messages.
std::string KindName(FileKind kind);
// The reason of a failure as one phrase without the file's name: "is a
// directory", "is not a regular file (a FIFO)", "Permission denied" ...
std::string FailureReason(const FileFailure& failure);

// Where `path` leads: the path of the file at the end of its links (the
// directory the name was found in, then the last name) and what that is.
// A name whose last link points nowhere leads to the file that link names.
[[nodiscard]] std::optional<FileFailure> ResolveFile(const std::string& path, std::string& resolved, FileKind& kind);

// What `path` names. The directory must list an entry whose name equals the
// path's last part byte for byte, whatever the file system's case rules.
[[nodiscard]] std::optional<FileFailure> FindFile(const std::string& path, FileKind& kind);

// Reads at most buffer.size() bytes from the start of the regular file at
// `path` (anything else fails at WrongKind) into `buffer`; the part a
// shorter file does not reach stays as it was. `read` is the count read and
// `size` the file's length.
[[nodiscard]] std::optional<FileFailure> ReadFileStart(const std::string& path, std::span<std::uint8_t> buffer,
                                                       std::size_t& read, std::int64_t& size);
// The same from an open descriptor (standard input): `size` is the file's
// length when it is a regular file, otherwise -1.
[[nodiscard]] std::optional<FileFailure> ReadStreamStart(int fd, std::span<std::uint8_t> buffer, std::size_t& read,
                                                         std::int64_t& size);

// The whole of a file that is not a directory (a FIFO or device is read
// until its end), or of descriptor `fd` when `path` is empty, at most
// `limit` bytes: a longer one fails at TooLarge after limit + 1 bytes.
[[nodiscard]] std::optional<FileFailure> ReadWholeFile(const std::string& path, int fd, std::size_t limit,
                                                       std::string& bytes);

struct ReplaceOptions {
    // The permission bits of a file that does not exist yet (less the umask
    // unless `exactMode`); an existing one keeps its own.
    unsigned newFileMode = 0666;
    bool exactMode = false;
    // Make a new file under the name itself: fail at Rename with EEXIST
    // when any entry of that name exists, a link too (never followed).
    bool neverReplace = false;
};

// Replaces the regular file at `path` with exactly `bytes`, so that at any
// moment, after a crash or a power cut too, it is either the old file or the
// whole new one. A link in its place is followed (see above) and the file it
// points to is replaced; a dangling one names the file to create. Anything
// but a regular file fails at WrongKind. The new bytes go to a temporary file
// beside the target, created 0600, exclusive and not through a link; only
// once its data are flushed does it get the old file's permission bits (and,
// when root saves, its owner and group), and then it is renamed over it. On a
// failure the old file is untouched and no temporary file is left behind
// (except after the rename, where the new file is in place but may not be
// durable).
[[nodiscard]] std::optional<FileFailure> ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes,
                                                     const ReplaceOptions& options = {});

// Writes an output file: a regular file (or none yet) is replaced as
// ReplaceFile does; a FIFO or a character device is written into as it is
// (so /dev/null discards); a directory, block device or socket fails at
// NotReplaceable.
[[nodiscard]] std::optional<FileFailure> WriteOutputFile(const std::string& path, std::span<const std::uint8_t> bytes);

// Creates the directory `path` and its missing parents, each 0700; one that
// exists already is left as it is.
[[nodiscard]] std::optional<FileFailure> MakePrivateDirectory(const std::string& path);

// The temporary file's name that ReplaceFile uses beside a file named
// `fileName`: unique to this process, so that two processes saving in one
// directory never write the same temporary file.
std::string ReplaceTempName(const std::string& fileName);

// An output written piece by piece, by the rules of WriteOutputFile: a
// regular file (or none yet) is replaced whole when it is committed, the
// pieces going to a temporary file beside it (created 0600, exclusive, not
// through a link) that gets the old file's mode and owner only after its
// data are flushed; a FIFO or a character device is written into as it is;
// anything else fails at open. Dropped before its commit, it leaves the old
// file as it was and no temporary file.
class OutputStream {
public:
    OutputStream();
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    [[nodiscard]] std::optional<FileFailure> open(const std::string& path);
    [[nodiscard]] std::optional<FileFailure> write(std::span<const std::uint8_t> bytes);
    // Puts the file in place (a regular file), or closes the stream.
    [[nodiscard]] std::optional<FileFailure> commit();
    // Drops what was written: the temporary file goes.
    void abandon();

private:
    struct State;
    std::unique_ptr<State> m;
};

// Whether this process may create files in `directory`, judged by the
// rights it acts with (not its real user's, which the plain access check
// asks about). Empty when it may, otherwise the system's reason.
std::string CreateInDirectoryProblem(const std::string& directory);

// Removes the temporary files that ReplaceFile left beside `path`, and
// beside the file its links lead to, in processes that are gone (killed in
// the middle of a save); those of live processes stay. Returns how many
// were removed.
int RemoveLeftoverTemps(const std::string& path);

// The process's umask, read without changing it.
unsigned CurrentUmask();

// For tests: called after each step of ReplaceFile that the temporary file
// has passed (CreateTemp, Write, Flush, SetOwner, SetPermissions, Close),
// with its path. None by default.
void SetReplaceStepObserver(std::function<void(FileStep step, const std::string& temp)> observer);

} // namespace kv5
