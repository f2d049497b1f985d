// A named lock held by one process at a time, standing in for a named kernel
// mutex: an exclusive flock on a lock file in $XDG_RUNTIME_DIR, else in the
// folder "kivora-<uid>" of the temporary folder ($TMPDIR, else /tmp). That
// folder is made private (0700) and must be a real folder owned by the user:
// one planted there by someone else is never used, and then no lock can be
// taken. The lock lasts as long as the object, and ends with the process
// whatever way it ends.
// Threads: any; one object per lock.
#pragma once

#include <string>

#include "platform/File.h"

namespace kivora {

class NamedMutex {
  public:
    explicit NamedMutex(const std::string& name);
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // True when this object holds the lock (no other holder existed).
    bool IsOwned() const { return lock_.IsOpen(); }

    // The lock file of a name; the name is percent-encoded so that different
    // names never share a file.
    static std::string LockPath(const std::string& name);

  private:
    File lock_;
};

}  // namespace kivora
