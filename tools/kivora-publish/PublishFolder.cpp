/*
 * Puts payloads and other published files into a folder so that a reader sees either the old file
 * or the complete new one. Both routes write a temporary file beside the final name and rename it
 * into place: StorePayload does this in one call, while Stage and Place split it so that several
 * files can be made ready before the first one is switched. Prepare has to run before payloads are
 * stored. StorePayload leaves flushing to Sync, which works from the paths collected in stored_.
 */
#include "tools/kivora-publish/PublishFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "platform/File.h"
#include "tools/kivora-publish/DescriptionWriter.h"
#include "tools/kivora-publish/FileHasher.h"

namespace kivora::publish {
namespace {

namespace fs = std::filesystem;

bool WriteAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// The temporary file shares the final name's folder, so the rename stays within one file system
// and replaces in one step. In process 77, "payloads/ab12" becomes ".ab12.tmp-77" in the same
// folder. Repeated calls give the same path, so two writers of one name in one process must not
// overlap.
std::string PublishFolder::Temporary(const std::string& name) const {
    const fs::path path(PathOf(name));
    return (path.parent_path() /
            ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid())))
        .string();
}

bool PublishFolder::Prepare(std::string& error) const {
    std::error_code ec;
    fs::create_directories(PathOf("payloads"), ec);
    // The error code is tested rather than the return value, which is also false when the folder
    // already exists.
    if (ec) {
        error = PathOf("payloads") + " cannot be made: " + ec.message();
        return false;
    }
    return true;
}

// Only the type and size are compared; the content is not hashed again. A link under the payload's
// name does not count, even if it leads to a matching file.
bool PublishFolder::HasPayload(const ReleaseEntry& entry) const {
    struct stat st {};
    const std::string path = PathOf(DescriptionWriter::PayloadPath(entry.sha256));
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<uint64_t>(st.st_size) == entry.size;
}

// The entry must arrive with its sha256 set, since that names the payload and is checked against
// the bytes really copied. The md5 is filled in from the copy, and only on success.
bool PublishFolder::StorePayload(ReleaseEntry& entry, const std::string& source,
                                 const std::function<void(uint64_t)>& written,
                                 std::string& error) const {
    const std::string name = DescriptionWriter::PayloadPath(entry.sha256);
    const std::string temporary = Temporary(name);
    ::unlink(temporary.c_str());  // left by an interrupted run of this process id
    const std::optional<FileHasher::Digests> copied =
        FileHasher::CopyHashed(source, temporary, written);
    // No unlink is needed on this path, because CopyHashed removes its own partial target.
    if (!copied) {
        error = entry.name + " cannot be copied to " + PathOf(name);
        return false;
    }
    if (copied->sha256 != entry.sha256) {
        ::unlink(temporary.c_str());
        error = entry.name + " changed while it was being published";
        return false;
    }
    if (::rename(temporary.c_str(), PathOf(name).c_str()) != 0) {
        ::unlink(temporary.c_str());
        error = PathOf(name) + " cannot be written";
        return false;
    }
    entry.md5 = copied->md5;
    // Recorded only after the rename, so Sync never looks for a payload that was not put in place.
    stored_.push_back(PathOf(name));
    return true;
}

bool PublishFolder::Stage(const std::string& name, const std::string& bytes, std::string& staged,
                          std::string& error) const {
    staged = Temporary(name);
    ::unlink(staged.c_str());
    const int fd =
        ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // The bytes are flushed before Place can rename them, so a crash after the rename does not
    // leave the final name on half-written content.
    bool ok = fd >= 0 && WriteAll(fd, bytes) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    // close stands before `ok` in the chain so that an open descriptor is closed even after an
    // earlier step failed, and that failure is still kept.
    ok = fd >= 0 && ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(staged.c_str());
        error = PathOf(name) + " cannot be written";
    }
    return ok;
}

// Servers derive ETag and Last-Modified from the modification time in whole
// seconds (and the size): a file replaced within the same second by one of
// the same size would look unchanged to an updater asking conditionally, and
// it would keep its old copy. The replacement's time is moved past the old
// one's second.
void PublishFolder::OutdateValidators(const std::string& staged, const std::string& placed) {
    const std::optional<FileStatus> old = File::LinkStat(placed);
    const std::optional<FileStatus> now = File::LinkStat(staged);
    // If the placed file has second 1001 and the staged one 1000, the staged one is set to 1002,
    // so quick replacements in a row keep moving forward. With no placed file there is nothing to
    // outdate.
    if (old && now && now->modified.seconds <= old->modified.seconds) {
        File::SetTimes(staged, std::nullopt, FileTime{old->modified.seconds + 1, 0});
    }
}

bool PublishFolder::Place(const std::string& staged, const std::string& name,
                          std::string& error) const {
    // This must come before the rename, which carries the staged file's time along and drops the
    // old file it is compared with.
    OutdateValidators(staged, PathOf(name));
    if (::rename(staged.c_str(), PathOf(name).c_str()) != 0) {
        ::unlink(staged.c_str());
        error = PathOf(name) + " cannot be written";
        return false;
    }
    return true;
}

bool PublishFolder::Sync(std::string& error) const {
    const auto syncPath = [](const std::string& path, int flags) {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
        const bool ok = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        return ok;
    };
    bool ok = true;
    // A few payloads are flushed one by one; beyond the limit a single syncfs covers the whole
    // file system instead of one fsync per file.
    if (stored_.size() <= kSyncEachUpTo) {
        for (const std::string& payload : stored_) {
            // The call stands before `ok`, so one failure does not keep the remaining payloads
            // from being flushed.
            ok = syncPath(payload, O_RDONLY) && ok;
        }
        // Flushing a file does not secure its name; the renames last only once the folder holding
        // them is flushed too.
        ok = syncPath(PathOf("payloads"), O_RDONLY | O_DIRECTORY) && ok;
    } else {
        const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = fd >= 0 && ::syncfs(fd) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
    }
    ok = syncPath(root_, O_RDONLY | O_DIRECTORY) && ok;
    if (!ok) {
        error = root_ + " cannot be synced";
    }
    return ok;
}

}  // namespace kivora::publish
