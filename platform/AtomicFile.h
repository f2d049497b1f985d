// Replaces a file in one step: the bytes go to a temporary file beside it,
// which is renamed over the target, so a failure (full disk, crash) never
// leaves half a file and the old content stays whole.
// Threads: any.
#pragma once

#include <sys/types.h>

#include <string>

namespace kivora {

class AtomicFile {
  public:
    // `sync` forces the bytes to disk before the rename.
    static bool Write(const std::string& path, const std::string& bytes, mode_t mode,
                      bool sync = false);
};

}  // namespace kivora
