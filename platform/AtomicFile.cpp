/*
 * Writes to a uniquely named file in the target's own folder, so that the final rename stays
 * within one file system and can replace the target in one step.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kivora {

bool AtomicFile::Write(const std::string& path, const std::string& bytes, mode_t mode, bool sync) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    bool ok = done == bytes.size() && ::fchmod(fd, mode) == 0 && (!sync || ::fsync(fd) == 0);
    // `close` stands first so that the descriptor is released even after a failure, and an error
    // it reports also stops the rename.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace kivora
