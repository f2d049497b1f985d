#include "platform/FileCopy.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

namespace kivora {
namespace {

constexpr int64_t kBlock = 8 << 20;  // in-kernel copy step and progress interval
constexpr size_t kBuffer = 1 << 20;  // buffer of the read and write fallback

// Bytes copied in the kernel; -1 when it failed, -2 when the kernel cannot
// copy between these two files.
int64_t CopyInKernel(File& from, File& to, int64_t want) {
    for (;;) {
        const ssize_t n = ::copy_file_range(from.Descriptor(), nullptr, to.Descriptor(), nullptr,
                                            static_cast<size_t>(want), 0);
        if (n >= 0) {
            return n;
        }
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
            return -2;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

int64_t CopyThroughBuffer(File& from, File& to, std::vector<char>& buffer, int64_t want) {
    const int64_t n =
        from.Read(buffer.data(), static_cast<size_t>(std::min<int64_t>(want, buffer.size())));
    if (n > 0 && !to.WriteAll({buffer.data(), static_cast<size_t>(n)})) {
        return -1;
    }
    return n;
}

}  // namespace

bool FileCopy::CopyBytes(File& from, File& to, int64_t size, const Progress& progress) {
    int64_t done = 0;
    bool inKernel = true;
    std::vector<char> buffer;
    while (done < size) {
        const int64_t want = std::min(kBlock, size - done);
        int64_t n = inKernel ? CopyInKernel(from, to, want) : -2;
        if (n == -2) {
            inKernel = false;
            buffer.resize(kBuffer);
            n = CopyThroughBuffer(from, to, buffer, want);
        }
        if (n <= 0) {
            return false;  // a read or write error, or the source shrank while copying
        }
        done += n;
        if (progress && !progress(done)) {
            return false;
        }
    }
    return true;
}

bool FileCopy::CopyAttributes(const File& from, File& to, uint32_t addBits) {
    const std::optional<FileStatus> status = from.Status();
    return status && to.SetMode((status->mode & 0777) | addBits) &&
           to.SetTimes(status->accessed, status->modified);
}

}  // namespace kivora
