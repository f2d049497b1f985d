/*
 * Wraps the POSIX and Linux file calls behind a descriptor that File owns. Paths are opened
 * through OpenFlags(), which refuses a link at the last component unless asked to follow it, and
 * interrupted calls are repeated by Retry(). The functions ending in At work relative to an open
 * folder, so renaming or swapping that folder's path meanwhile cannot redirect them. Larger
 * operations such as ReplaceAtomically() and OpenPrivateFolder() are built from these pieces.
 * Errors travel in errno, which LastError() translates, so clean-up after a failure has to
 * preserve it.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace kivora {
namespace {

constexpr size_t kReadBlock = 64 * 1024;
constexpr unsigned kTemporaryAttempts = 100;
// Leaves room for the suffix within the 255 bytes of a file name.
constexpr size_t kTemporaryStem = 100;

// Translates Flag bits into open(2) bits. Close-on-exec is always set, so programs started later
// do not inherit the descriptor. kFollowLinks works in reverse: its absence adds O_NOFOLLOW. For
// example, kWrite | kCreate gives O_CLOEXEC | O_WRONLY | O_CREAT | O_NOFOLLOW.
int OpenFlags(uint32_t flags) {
    int result = O_CLOEXEC;
    const bool read = flags & File::kRead;
    const bool write = flags & File::kWrite;
    result |= read && write ? O_RDWR : (write ? O_WRONLY : O_RDONLY);
    const std::pair<uint32_t, int> table[] = {
        {File::kAppend, O_APPEND},  {File::kCreate, O_CREAT},     {File::kExclusive, O_EXCL},
        {File::kTruncate, O_TRUNC}, {File::kFolder, O_DIRECTORY}, {File::kNonBlocking, O_NONBLOCK},
    };
    for (const auto& [flag, bits] : table) {
        if (flags & flag) {
            result |= bits;
        }
    }
    if (!(flags & File::kFollowLinks)) {
        result |= O_NOFOLLOW;
    }
    return result;
}

FileType TypeOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return FileType::kRegular;
    }
    if (S_ISDIR(mode)) {
        return FileType::kFolder;
    }
    return S_ISLNK(mode) ? FileType::kLink : FileType::kOther;
}

FileStatus ToStatus(const struct stat& st) {
    FileStatus status;
    status.type = TypeOf(st.st_mode);
    // Drops the file-type bits, which `type` already carries, so callers can compare `mode`
    // directly with values such as 0700.
    status.mode = st.st_mode & 07777;
    status.owner = st.st_uid;
    status.size = st.st_size;
    status.accessed = {st.st_atim.tv_sec, st.st_atim.tv_nsec};
    status.modified = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    status.device = st.st_dev;
    status.inode = st.st_ino;
    return status;
}

timespec ToTimespec(const std::optional<FileTime>& time) {
    if (!time) {
        // UTIME_OMIT tells the kernel to leave this time alone; the seconds beside it are ignored.
        return {0, UTIME_OMIT};
    }
    return {static_cast<time_t>(time->seconds), static_cast<long>(time->nanoseconds)};
}

// Runs `call` again while it is interrupted by a signal.
template <class Call>
auto Retry(Call call) {
    for (;;) {
        auto result = call();
        // Fits only calls that return a negative value and set errno. errno is read straight after
        // the call, before anything else can change it.
        if (!(result < 0 && errno == EINTR)) {
            return result;
        }
    }
}

// Keeps the error of a failed step while the clean-up makes more calls.
class KeepError {
  public:
    KeepError() : saved_(errno) {}
    ~KeepError() { errno = saved_; }
    KeepError(const KeepError&) = delete;
    KeepError& operator=(const KeepError&) = delete;

  private:
    int saved_;
};

// The first temporary name for `path` that `create` can make exclusively.
template <class Create>
File CreateUnused(const std::string& path, std::string& chosen, Create create) {
    for (unsigned attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        std::string name = File::TemporaryName(path, attempt);
        File file = create(name);
        if (file.IsOpen()) {
            chosen = std::move(name);
            return file;
        }
        // Only a taken name is worth another attempt; a missing folder or a denied access would
        // fail the same way under the next name. The closed File returned leaves `chosen`
        // untouched and errno telling the reason.
        if (errno != EEXIST) {
            break;
        }
    }
    return {};
}

// "/a/b//" gives "b" and a path without a slash comes back whole. The root alone gives an empty
// name, which the calls that use it refuse.
std::string LastComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string FileError::Text() const {
    return code == 0 ? std::string() : std::string(std::strerror(code));
}

File::~File() {
    Close();
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed first, or it would leak; the check above keeps a
        // self-move from closing the file it should keep.
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

File File::Open(const std::string& path, uint32_t flags, uint32_t mode) {
    return File(Retry([&] { return ::open(path.c_str(), OpenFlags(flags), mode); }));
}

File File::CreateExclusive(const std::string& path, uint32_t mode) {
    return Open(path, kWrite | kCreate | kExclusive, mode);
}

std::string File::TemporaryName(const std::string& path, unsigned attempt) {
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // "/data/app.bin" at attempt 2 in process 4711 gives "/data/.app.bin.tmp-4711-2". Staying in
    // the same folder keeps the later rename within one file system, where it can replace the
    // target in one step.
    return path.substr(0, nameStart) + "." + path.substr(nameStart, kTemporaryStem) + ".tmp-" +
           std::to_string(::getpid()) + "-" + std::to_string(attempt);
}

File File::CreateTemporary(const std::string& path, std::string& temporaryPath, uint32_t mode) {
    return CreateUnused(path, temporaryPath,
                        [mode](const std::string& name) { return CreateExclusive(name, mode); });
}

bool File::Close() {
    // Closing twice, or closing a File that never opened, counts as success; the destructor relies
    // on this after an explicit Close() or a move.
    if (fd_ < 0) {
        return true;
    }
    // The descriptor is gone even when close reports an error: never retry.
    return ::close(std::exchange(fd_, -1)) == 0;
}

int64_t File::Read(void* buffer, size_t size) {
    return Retry([&] { return ::read(fd_, buffer, size); });
}

int64_t File::ReadAt(int64_t offset, void* buffer, size_t size) const {
    return Retry([&] { return ::pread(fd_, buffer, size, offset); });
}

std::optional<std::string> File::ReadToEnd(uint64_t limit) {
    std::string bytes;
    std::vector<char> block(kReadBlock);
    for (;;) {
        const int64_t n = Read(block.data(), block.size());
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            return bytes;
        }
        // Checked before appending, so the result never grows past the limit. A file of exactly
        // `limit` bytes passes, and one byte more fails with EFBIG set by hand, since no system
        // call failed.
        if (bytes.size() + static_cast<uint64_t>(n) > limit) {
            errno = EFBIG;
            return std::nullopt;
        }
        bytes.append(block.data(), static_cast<size_t>(n));
    }
}

bool File::WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = Retry([&] { return ::write(fd_, bytes.data(), bytes.size()); });
        if (n <= 0) {
            // A write that takes nothing sets no errno, so one is supplied. Treating it as a
            // failure also keeps the loop from spinning without progress.
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool File::Sync() {
    return Retry([&] { return ::fsync(fd_); }) == 0;
}

bool File::SyncFileSystem() const {
    return ::syncfs(fd_) == 0;
}

bool File::Truncate(int64_t size) {
    return Retry([&] { return ::ftruncate(fd_, size); }) == 0;
}

bool File::Reserve(int64_t offset, int64_t length) {
    return Retry([&] { return ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, offset, length); }) == 0;
}

int64_t File::SeekToEnd() {
    return ::lseek(fd_, 0, SEEK_END);
}

bool File::SeekTo(int64_t offset) {
    // lseek returns the position reached, so a failure, reported as -1, does not equal a valid
    // offset.
    return ::lseek(fd_, offset, SEEK_SET) == offset;
}

std::optional<FileStatus> File::Status() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        return std::nullopt;
    }
    return ToStatus(st);
}

bool File::SetMode(uint32_t mode) {
    return ::fchmod(fd_, mode) == 0;
}

bool File::SetTimes(std::optional<FileTime> accessed, std::optional<FileTime> modified) {
    // The order is fixed by futimens: access time first, modification time second.
    const timespec times[2] = {ToTimespec(accessed), ToTimespec(modified)};
    return ::futimens(fd_, times) == 0;
}

File File::OpenAt(const std::string& name, uint32_t flags, uint32_t mode) const {
    return File(Retry([&] { return ::openat(fd_, name.c_str(), OpenFlags(flags), mode); }));
}

File File::CreateTemporaryAt(const std::string& name, std::string& temporaryName,
                             uint32_t mode) const {
    return CreateUnused(name, temporaryName, [this, mode](const std::string& candidate) {
        return OpenAt(candidate, kWrite | kCreate | kExclusive, mode);
    });
}

bool File::MakeFolderAt(const std::string& name, uint32_t mode) const {
    return ::mkdirat(fd_, name.c_str(), mode) == 0;
}

bool File::UnlinkAt(const std::string& name) const {
    return ::unlinkat(fd_, name.c_str(), 0) == 0;
}

bool File::RenameAt(const std::string& from, const std::string& to) const {
    return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0;
}

File File::EnterFolders(const std::vector<std::string>& names, uint32_t mode,
                        bool* createdLast) const {
    // Reopening "." gives a descriptor of its own to walk with, so this File stays open and
    // unchanged. With no names the result is simply a second handle on this folder, and
    // `createdLast` is not written.
    File folder = OpenAt(".", kRead | kFolder);
    for (const std::string& name : names) {
        // A failed creation is no error yet, since the folder may already exist. The open below
        // decides: it fails for a link, a file or a folder that is still missing.
        const bool created = folder.MakeFolderAt(name, mode);
        if (createdLast) {
            *createdLast = created;
        }
        File next = folder.OpenAt(name, kRead | kFolder);
        if (!next.IsOpen()) {
            return {};
        }
        // Each step continues from the descriptor just opened, and the assignment closes the one
        // before it, so only one folder of the walk stays open.
        folder = std::move(next);
    }
    return folder;
}

bool File::MakeLinkAt(const std::string& target, const std::string& name) const {
    return ::symlinkat(target.c_str(), fd_, name.c_str()) == 0;
}

std::optional<FileStatus> File::StatusAt(const std::string& name) const {
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return ToStatus(st);
}

// Creates first and inspects afterwards, which leaves no gap between a check for existence and the
// creation. Owner and mode are read from the open descriptor, so they describe the very folder
// that is returned, whatever happens to the name meanwhile.
File File::OpenPrivateFolderAt(const std::string& name, ExistingFolder existing) const {
    const bool created = MakeFolderAt(name, 0700);
    if (!created && errno != EEXIST) {
        return {};
    }
    // O_NOFOLLOW and O_DIRECTORY: a link or a file in its place fails here.
    File folder = OpenAt(name, kRead | kFolder);
    const std::optional<FileStatus> status = folder.IsOpen() ? folder.Status() : std::nullopt;
    if (!status) {
        return {};
    }
    // Mode 0700 protects nothing from the folder's owner, so a folder of another user is refused
    // whatever its mode.
    if (status->owner != ::geteuid()) {
        errno = EPERM;
        return {};
    }
    // Even a folder made just above can differ from 0700: a umask of 0100 leaves it 0600. It then
    // goes on to be set to 0700 below.
    if (status->mode == 0700) {
        return folder;
    }
    // Others who may write to a folder may have put anything into it.
    const bool mayTighten =
        created || (existing == ExistingFolder::kMakePrivate && (status->mode & 022) == 0);
    // With kMakePrivate an existing 0755 folder passes, as 0755 & 022 is 0, while 0775 leaves 020
    // and is refused. With kMustBePrivate both are refused.
    if (!mayTighten) {
        errno = EPERM;
        return {};
    }
    // The move is needed: `folder` in a conditional expression would otherwise be copied, and File
    // cannot be copied.
    return folder.SetMode(0700) ? std::move(folder) : File();
}

std::optional<FileStatus> File::Stat(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return ToStatus(st);
}

std::optional<FileStatus> File::LinkStat(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return ToStatus(st);
}

std::optional<std::string> File::ReadWholeFile(const std::string& path, uint32_t flags,
                                               uint64_t limit) {
    // Non-blocking, because opening a FIFO that has no writer would otherwise hang before its type
    // can be checked. Masking `flags` lets a caller add link following and nothing else, such as
    // truncation.
    File file = Open(path, kRead | kNonBlocking | (flags & kFollowLinks));
    const std::optional<FileStatus> status = file.IsOpen() ? file.Status() : std::nullopt;
    if (!status) {
        return std::nullopt;
    }
    if (status->type != FileType::kRegular) {
        errno = status->type == FileType::kFolder ? EISDIR : EINVAL;
        return std::nullopt;
    }
    // Reads until the end rather than trusting the reported size, which is 0 for files under /proc
    // such as the one CurrentUmask() reads.
    return file.ReadToEnd(limit);
}

// Builds the new content under a temporary name and renames it into place only once it is
// complete, so a reader of `path` sees either the old file or the new one, never a part.
bool File::ReplaceAtomically(const std::string& path, std::string_view bytes, int mode) {
    std::optional<uint32_t> finalMode;
    if (mode != kKeepMode) {
        finalMode = static_cast<uint32_t>(mode) & 07777;
    } else if (const std::optional<FileStatus> old = LinkStat(path);
               old && old->type == FileType::kRegular) {
        // Only a regular file passes on its mode. With a link at `path` nothing is kept, and the
        // replacement gets the mode of a new file.
        finalMode = old->mode;
    }
    std::string temporaryPath;
    // Without a mode to keep, the umask decides as for any new file.
    File file = CreateTemporary(path, temporaryPath, finalMode ? 0600 : 0666);
    if (!file.IsOpen()) {
        return false;
    }
    // The file stays 0600 while it is filled, so nobody else can open half-written content.
    // Setting the mode afterwards also makes it exact, as fchmod ignores the umask. The sync comes
    // before the rename, or a crash could leave the new name on missing data.
    bool ok = file.WriteAll(bytes) && (!finalMode || file.SetMode(*finalMode)) && file.Sync();
    // Close() stands first so that it runs even when an earlier step failed; its own error counts
    // too.
    ok = file.Close() && ok;
    if (!ok || !Rename(temporaryPath, path)) {
        // Unlink() may set errno itself, and the caller should learn why the replacement failed.
        KeepError keep;
        Unlink(temporaryPath);
        return false;
    }
    // The rename is done; a folder that cannot be synced does not undo it.
    SyncFolder(FolderOf(path));
    return true;
}

bool File::Rename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool File::Unlink(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool File::MakeFolder(const std::string& path, uint32_t mode) {
    return ::mkdir(path.c_str(), mode) == 0;
}

bool File::RemoveFolder(const std::string& path) {
    return ::rmdir(path.c_str()) == 0;
}

bool File::SetMode(const std::string& path, uint32_t mode) {
    return ::chmod(path.c_str(), mode) == 0;
}

bool File::SetTimes(const std::string& path, std::optional<FileTime> accessed,
                    std::optional<FileTime> modified) {
    const timespec times[2] = {ToTimespec(accessed), ToTimespec(modified)};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::optional<std::string> File::ReadLink(const std::string& path) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) {
            return std::nullopt;
        }
        // readlink cuts a long target silently, so a full buffer may mean a cut one. A target of
        // 300 bytes fills the first 256, and the second round with 512 returns it whole.
        if (static_cast<size_t>(n) < buffer.size()) {
            return std::string(buffer.data(), static_cast<size_t>(n));
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool File::MakeLink(const std::string& target, const std::string& linkPath) {
    return ::symlink(target.c_str(), linkPath.c_str()) == 0;
}

bool File::MakeHardLink(const std::string& existing, const std::string& newPath) {
    return ::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, newPath.c_str(), 0) == 0;
}

bool File::SyncFolder(const std::string& path) {
    // Links are followed here because the folder part of a path may itself be a link, and its
    // target holds the entries to sync.
    File folder = Open(path, kRead | kFolder | kFollowLinks);
    return folder.IsOpen() && folder.Sync();
}

File File::OpenPrivateFolder(const std::string& path, ExistingFolder existing) {
    std::string trimmed = path;
    // Without this, "/a/b/" would give "/a/b" as its parent instead of "/a".
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    // The parent may be reached through a link; the strict checks apply to the last component
    // alone.
    File parent = Open(FolderOf(trimmed), kRead | kFolder | kFollowLinks);
    if (!parent.IsOpen()) {
        return {};
    }
    return parent.OpenPrivateFolderAt(LastComponent(trimmed), existing);
}

std::string File::FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // "/a/b" gives "/a", and "/a" gives "/" where cutting at the slash would leave an empty
    // string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

FileError File::LastError() {
    static constexpr std::pair<int, FileError::Kind> kKinds[] = {
        {0, FileError::kNone},
        {ENOENT, FileError::kNotFound},
        {EEXIST, FileError::kExists},
        {ELOOP, FileError::kIsLink},
        {ENOTDIR, FileError::kNotFolder},
        {EACCES, FileError::kDenied},
        {EPERM, FileError::kDenied},
        {EROFS, FileError::kDenied},
        {ENOSPC, FileError::kNoSpace},
        {EDQUOT, FileError::kNoSpace},
        {EFBIG, FileError::kNoSpace},
    };
    FileError error;
    // errno is copied before the search. A code that is not in the table keeps its number and is
    // reported as kOther, so Text() still describes it.
    error.code = errno;
    error.kind = FileError::kOther;
    for (const auto& [code, kind] : kKinds) {
        if (code == error.code) {
            error.kind = kind;
        }
    }
    return error;
}

uint32_t File::CurrentUmask() {
    // umask() can only be read by changing it, which races with other
    // threads creating files; the kernel reports it here instead.
    const std::optional<std::string> status = ReadWholeFile("/proc/self/status");
    // The leading newline ties the match to the start of a line.
    const size_t at = status ? status->find("\nUmask:") : std::string::npos;
    if (at == std::string::npos) {
        // The customary umask stands in when the kernel's report cannot be read or has no such
        // line.
        return 022;
    }
    // Seven characters skip "\nUmask:", strtoul skips the blank space after it, and base 8 reads
    // "0022" as 022.
    return static_cast<uint32_t>(std::strtoul(status->c_str() + at + 7, nullptr, 8)) & 0777;
}

}  // namespace kivora
