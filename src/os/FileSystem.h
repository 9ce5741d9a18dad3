#pragma once
// The file operations that memory.bin and the resource generators need:
// finding a file by its exact name, reading its start, and replacing it
// atomically. This header is standard C++ only; FileSystemPosix.cpp holds
// the POSIX calls, and a port to another system replaces that one file.
//
// Each operation returns what failed (nothing on success) instead of raising,
// so that every caller words its own message and picks its own error number.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kv5 {

// Every step that can fail, in the order the operations take them.
enum class FileStep {
    // FindFile
    OpenListing,    // the directory cannot be opened to list it
    ReadListing,    // reading the directory's entries failed
    ExamineEntry,   // the entry of that name cannot be examined
    // ReadFileStart
    OpenForReading,
    Read,
    // ReplaceFile
    ExamineTarget,  // the entry to be replaced cannot be examined
    FollowLink,     // the link in its place cannot be followed
    CreateTemp,     // the temporary file beside it cannot be created
    SetPermissions, // the old file's permission bits cannot be given to it
    SetOwner,       // (as root) the old file's owner and group cannot be given to it
    Write,
    Flush,          // the temporary file cannot be flushed to disk
    Close,
    Rename,         // the temporary file cannot be renamed over the file
    OpenDirectory,  // after the rename: the directory cannot be opened to flush it
    FlushDirectory, // after the rename: flushing the directory failed
};

struct FileFailure {
    FileStep step;
    int errnum = 0;         // the system's error code
    std::string reason;     // the system's text for it
    bool diskFull = false;  // the disk or the user's quota is full
    std::string path;       // the file the step acted on (the directory, when listing)
    std::string temp;       // ReplaceFile from CreateTemp on: its temporary file
};

enum class FileKind {
    Missing, // the directory lists no entry of exactly that name
    Regular, // a regular file, or a link to one
    Other,   // a directory, a device, a dangling link...
};

// What `path` names. The directory must list an entry whose name equals the
// path's last part byte for byte, whatever the file system's case rules.
[[nodiscard]] std::optional<FileFailure> FindFile(const std::string& path, FileKind& kind);

// Reads the first buffer.size() bytes of the file into `buffer`; the part a
// shorter file does not reach stays as it was.
[[nodiscard]] std::optional<FileFailure> ReadFileStart(const std::string& path,
                                                       std::span<std::uint8_t> buffer);

// Replaces the file at `path` with exactly `bytes`, so that at any moment,
// after a crash or a power cut too, it is either the old file or the whole
// new one. A link in its place is followed and the file it points to is
// replaced (a dangling one too: the file it names is created); the new file
// takes the old one's permission bits and, when root saves, its owner and
// group. On a failure
// the old file is untouched and no temporary file is left behind (except
// after the rename, where the new file is in place but may not be durable).
[[nodiscard]] std::optional<FileFailure> ReplaceFile(const std::string& path,
                                                     std::span<const std::uint8_t> bytes);

// The temporary file's name that ReplaceFile uses beside a file named
// `fileName`: unique to this process, so that two processes saving in one
// directory never write the same temporary file.
std::string ReplaceTempName(const std::string& fileName);

// Removes the temporary files that ReplaceFile left beside `path` in
// processes that are gone (killed in the middle of a save); those of live
// processes stay. Returns how many were removed.
int RemoveLeftoverTemps(const std::string& path);

} // namespace kv5
