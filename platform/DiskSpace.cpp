#include "platform/DiskSpace.h"

#include <sys/statvfs.h>

namespace kivora {

int64_t DiskSpace::FreeBytes(const std::string& folder) {
    struct statvfs info {};
    if (folder.empty() || statvfs(folder.c_str(), &info) != 0) {
        return -1;
    }
    // f_bavail leaves out the blocks kept for root, which we could not use.
    return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

}  // namespace kivora
