#include "install/FileCopier.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "core/Messages.h"
#include "core/PathResolver.h"
#include "platform/FileAttributes.h"

namespace kivora {
namespace {

constexpr size_t kBlock = 8 << 20;   // in-kernel copy step and progress interval
constexpr size_t kBuffer = 1 << 20;  // read/write fallback buffer

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

FileCopier::~FileCopier() {
    Discard();
}

void FileCopier::Discard() {
    if (source_ >= 0) {
        ::close(source_);
        source_ = -1;
    }
    if (out_ >= 0) {
        ::close(out_);
        out_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

int64_t FileCopier::ErrorKind(Status status) {
    switch (status) {
        case Status::SourceMissing:
            return ERROR_FILENOTFOUND;
        case Status::FolderFailed:
            return ERROR_WRITEFILE;
        default:
            return ERROR_COPYFILE;
    }
}

FileCopier::Status FileCopier::Open(const std::string& source, const std::string& target,
                                    bool failIfExists) {
    Discard();
    target_ = target;
    struct stat st;
    if (failIfExists && ::lstat(target.c_str(), &st) == 0) {
        return Status::Skipped;
    }
    const std::string folder = CPathResolver::FolderPart(target);
    bool folderOk = folder.empty() || folder == target || CPathResolver::CreateFolderTree(folder);
    if (::stat(source.c_str(), &st) != 0) {
        return Status::SourceMissing;
    }
    source_ = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (source_ < 0 || ::fstat(source_, &st) != 0 || !S_ISREG(st.st_mode)) {
        return Status::OpenFailed;
    }
    size_ = st.st_size;
    if (!folderOk) {
        return Status::FolderFailed;
    }
    temp_ = (folder == target ? std::string(".") : folder) + "/." +
            CPathResolver::LastPart(target) + ".kvcopy-XXXXXX";
    out_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    if (out_ < 0) {
        temp_.clear();
        return Status::OpenFailed;
    }
    return Status::Ready;
}

bool FileCopier::CopyBytes(const std::function<bool(int64_t, int64_t)>& progress) {
    int64_t done = 0;
    bool inKernel = true;
    std::vector<char> buffer;
    while (done < size_) {
        ssize_t n = -1;
        if (inKernel) {
            size_t want = static_cast<size_t>(std::min<int64_t>(kBlock, size_ - done));
            n = ::copy_file_range(source_, nullptr, out_, nullptr, want, 0);
            if (n < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                inKernel = false;
                buffer.resize(kBuffer);
                continue;
            }
        } else {
            n = ::read(source_, buffer.data(), buffer.size());
            if (n > 0 && !WriteAll(out_, buffer.data(), static_cast<size_t>(n))) {
                return false;
            }
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;  // a read error, or the source shrank while copying
        }
        done += n;
        if (progress && !progress(done, size_)) {
            return false;
        }
    }
    return true;
}

bool FileCopier::Transfer(const std::function<bool(int64_t, int64_t)>& progress) {
    if (source_ < 0 || out_ < 0) {
        return false;
    }
    if (!CopyBytes(progress)) {
        Discard();
        return false;
    }
    struct stat st;
    bool ok = ::fstat(source_, &st) == 0;
    if (ok) {
        ::fchmod(out_, (st.st_mode & 0777) | S_IWUSR);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out_, times);
    }
    ok = ::close(out_) == 0 && ok;
    out_ = -1;
    if (ok) {
        // A read-only target gives way: its attributes go back to normal.
        struct stat old;
        if (::lstat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
            FileAttributes::SetNormal(target_);
        }
        ok = ::rename(temp_.c_str(), target_.c_str()) == 0;
    }
    if (ok) {
        temp_.clear();
    }
    Discard();
    return ok;
}

}  // namespace kivora
