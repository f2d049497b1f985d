// A named lock held by one process at a time, standing in for a named kernel
// mutex: an exclusive flock on a lock file in $XDG_RUNTIME_DIR (or a private
// folder in the temporary folder). The lock lasts as long as the object, and
// ends with the process whatever way it ends.
// Threads: any; one object per lock.
#pragma once

#include <string>

namespace kivora {

class NamedMutex {
  public:
    explicit NamedMutex(const std::string& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // True when this object holds the lock (no other holder existed).
    bool IsOwned() const { return fd_ >= 0; }

    // The lock file of a name; the name is percent-encoded so that different
    // names never share a file.
    static std::string LockPath(const std::string& name);

  private:
    int fd_ = -1;
};

}  // namespace kivora
