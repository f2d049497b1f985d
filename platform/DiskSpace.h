// Free space of the volume that holds a folder, standing in for the system's
// free-disk-space query. Threads: any.
#pragma once

#include <cstdint>
#include <string>

namespace kivora {

class DiskSpace {
  public:
    // Bytes an unprivileged user may still write on the volume of `folder`;
    // -1 when the folder's volume cannot be queried.
    static int64_t FreeBytes(const std::string& folder);
};

}  // namespace kivora
