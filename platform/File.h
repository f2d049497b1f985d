// File: one open file or folder, owned by the object (closed when it goes;
// move-only), and the few file-system operations the program needs, so that
// no code above platform/ calls the operating system's file interface.
//
// Links: opening never follows a symbolic link at the last component of a
// path unless kFollowLinks is given (folders on the way are followed). A
// link where a file is expected makes the call fail, so nothing planted
// there is ever written through.
//
// Failures return false, an empty optional, -1 or a closed File; LastError()
// then tells why. It reads the calling thread's last system error, so ask
// before the next file call. Nothing throws.
//
// Threads: a File object is used by one thread at a time; the static
// functions may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivora {

enum class FileType { kRegular, kFolder, kLink, kOther };

// A point in time as the file system keeps it.
struct FileTime {
    int64_t seconds = 0;  // since 1970-01-01 00:00 UTC
    int64_t nanoseconds = 0;
    bool operator==(const FileTime&) const = default;
};

struct FileStatus {
    FileType type = FileType::kOther;
    uint32_t mode = 0;   // permission bits (07777)
    uint32_t owner = 0;  // user id
    int64_t size = 0;
    FileTime accessed;
    FileTime modified;
    uint64_t device = 0;  // with `inode`: the file's identity
    uint64_t inode = 0;
};

// Why the last failed call of this thread failed.
struct FileError {
    enum Kind { kNone, kNotFound, kExists, kIsLink, kNotFolder, kDenied, kNoSpace, kOther };
    Kind kind = kNone;
    int code = 0;  // the system's error number
    std::string Text() const;
};

class File {
  public:
    // Flags of Open() and OpenAt(). Without kRead or kWrite a file opens for
    // reading.
    enum Flag : uint32_t {
        kRead = 1u << 0,
        kWrite = 1u << 1,
        kAppend = 1u << 2,       // every write goes to the end
        kCreate = 1u << 3,       // create a missing file with `mode` (less the umask)
        kExclusive = 1u << 4,    // with kCreate: fail when anything, a link too, is there
        kTruncate = 1u << 5,     // empty an existing file
        kFollowLinks = 1u << 6,  // follow a link at the last component
        kFolder = 1u << 7,       // only a folder opens
        kNonBlocking = 1u << 8,  // a FIFO or device does not block the open
    };
    static constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();
    // ReplaceAtomically(): keep the permission bits of the file replaced.
    static constexpr int kKeepMode = -1;
    // How OpenPrivateFolderAt() treats a folder that is already there.
    enum class ExistingFolder {
        kMustBePrivate,  // mode 0700 exactly
        kMakePrivate,    // mode 0700 after tightening, unless others may write to it
    };

    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    static File Open(const std::string& path, uint32_t flags, uint32_t mode = 0666);
    // A new file that did not exist before (kExclusive; a link there fails).
    static File CreateExclusive(const std::string& path, uint32_t mode = 0600);
    // A new file beside `path` under an unused temporary name (see
    // TemporaryName); `temporaryPath` receives its path.
    static File CreateTemporary(const std::string& path, std::string& temporaryPath,
                                uint32_t mode = 0600);
    // The temporary name tried at `attempt` for `path`: a hidden name in the
    // same folder, "." + file name + ".tmp-" + process id + "-" + attempt.
    // Names that exist are skipped, so a name planted there is never used.
    static std::string TemporaryName(const std::string& path, unsigned attempt);

    bool IsOpen() const { return fd_ >= 0; }
    // False when closing reported an error (written data may be lost).
    bool Close();

    // Bytes read: 0 at the end, -1 on an error.
    int64_t Read(void* buffer, size_t size);
    // Leaves the position alone, so several readers may share the file.
    int64_t ReadAt(int64_t offset, void* buffer, size_t size) const;
    // The rest of the file; nothing on a read error or when it holds more
    // than `limit` bytes.
    std::optional<std::string> ReadToEnd(uint64_t limit = kNoLimit);
    // Writes every byte (short writes are continued); false on an error.
    bool WriteAll(std::string_view bytes);
    bool Sync();
    // Writes back everything cached for the file system that holds this
    // file or folder (one call for many files changed on it).
    bool SyncFileSystem() const;
    bool Truncate(int64_t size);
    // Allocates the blocks of [offset, offset + length) without changing the
    // file's size, so later writes there need no new space; false where the
    // file system cannot (then nothing is reserved).
    bool Reserve(int64_t offset, int64_t length);
    // The new position; -1 on an error.
    int64_t SeekToEnd();
    bool SeekTo(int64_t offset);
    std::optional<FileStatus> Status() const;
    bool SetMode(uint32_t mode);
    // An empty time is left as it is.
    bool SetTimes(std::optional<FileTime> accessed, std::optional<FileTime> modified);

    // Names relative to this open folder; a link at `name` is never followed
    // unless the flags say so.
    File OpenAt(const std::string& name, uint32_t flags, uint32_t mode = 0666) const;
    File CreateTemporaryAt(const std::string& name, std::string& temporaryName,
                           uint32_t mode = 0600) const;
    bool MakeFolderAt(const std::string& name, uint32_t mode) const;
    bool UnlinkAt(const std::string& name) const;
    bool RenameAt(const std::string& from, const std::string& to) const;
    // Enters `names` one by one below this folder without following links,
    // creating missing folders with `mode` (less the umask); `createdLast`
    // tells whether the last one is new. A closed File when one of them is a
    // link, is no folder or cannot be entered.
    File EnterFolders(const std::vector<std::string>& names, uint32_t mode,
                      bool* createdLast = nullptr) const;
    // A symbolic link `name` holding `target`; fails when anything is there.
    bool MakeLinkAt(const std::string& target, const std::string& name) const;
    // The entry itself, a link not followed.
    std::optional<FileStatus> StatusAt(const std::string& name) const;
    // Creates `name` as a folder with mode 0700, or takes the one there; it
    // must be a real folder (not a link) owned by us, private as `existing`
    // says. The open folder, or a closed File.
    File OpenPrivateFolderAt(const std::string& name,
                             ExistingFolder existing = ExistingFolder::kMustBePrivate) const;

    // The descriptor, for platform code that needs the system call itself.
    int Descriptor() const { return fd_; }

    // Status of what `path` names, links followed; LinkStat: a link itself.
    static std::optional<FileStatus> Stat(const std::string& path);
    static std::optional<FileStatus> LinkStat(const std::string& path);
    // The bytes of a regular file (a folder, FIFO or device gives nothing);
    // `flags` may add kFollowLinks. Nothing when it holds more than `limit`.
    static std::optional<std::string> ReadWholeFile(const std::string& path, uint32_t flags = 0,
                                                    uint64_t limit = kNoLimit);
    // Replaces `path` with `bytes` in one step: a temporary file created
    // exclusively in the same folder, written, synced, renamed over `path`,
    // then the folder synced. A link at `path` is replaced, not followed. On
    // failure the old file stays whole and the temporary file is removed.
    // `mode` gives the new file's permission bits; kKeepMode keeps those of
    // the file replaced (a new file gets 0666 less the umask).
    static bool ReplaceAtomically(const std::string& path, std::string_view bytes,
                                  int mode = kKeepMode);
    static bool Rename(const std::string& from, const std::string& to);
    // Removes a file or a link (never what a link points to); not a folder.
    static bool Unlink(const std::string& path);
    static bool MakeFolder(const std::string& path, uint32_t mode = 0777);
    // Removes an empty folder.
    static bool RemoveFolder(const std::string& path);
    static bool SetMode(const std::string& path, uint32_t mode);
    // Links followed; an empty time is left as it is.
    static bool SetTimes(const std::string& path, std::optional<FileTime> accessed,
                         std::optional<FileTime> modified);
    static std::optional<std::string> ReadLink(const std::string& path);
    static bool MakeLink(const std::string& target, const std::string& linkPath);
    // A second name for the file `existing` (a link there is not followed);
    // fails when `newPath` exists or the two are on different file systems.
    static bool MakeHardLink(const std::string& existing, const std::string& newPath);
    // Makes the folder's entries (a rename, a new file) durable.
    static bool SyncFolder(const std::string& path);
    // OpenPrivateFolderAt() for the last component of `path`; the folders
    // above it must exist.
    static File OpenPrivateFolder(const std::string& path,
                                  ExistingFolder existing = ExistingFolder::kMustBePrivate);
    // The folder part of `path`: "." when it has none, "/" for a file at the
    // root.
    static std::string FolderOf(const std::string& path);

    static FileError LastError();
    // The permission bits the process's umask takes from new files.
    static uint32_t CurrentUmask();

  private:
    explicit File(int fd) : fd_(fd) {}

    int fd_ = -1;
};

}  // namespace kivora
