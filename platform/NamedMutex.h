// A named lock held by one process at a time, standing in for a named kernel
// mutex: an exclusive flock on a lock file in $XDG_RUNTIME_DIR, else in the
// user's state folder ($XDG_STATE_HOME/kivora, else ~/.local/state/kivora),
// else (no home to write to) in the random-named PrivateFallbackFolder;
// never at a name in a shared folder that another user could take first.
// The state folder is made private (0700) and entered without following a
// link; the lock file is opened without following one. The lock lasts as
// long as the object, and ends with the process whatever way it ends.
//
// A lock that another process holds is an ordinary outcome (IsOwned() is
// false, Problem() empty); a folder or lock file that cannot be used (a
// link, another user's folder, one that others may write to) is a problem
// that Problem() describes, for the caller to report.
//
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
    // Why no lock could be taken when no other holder was the cause; empty
    // otherwise.
    const std::string& Problem() const { return problem_; }

    // The lock file of a name, where a lock taken now would have it (the
    // folder is chosen, and made, as the lock does); the name is
    // percent-encoded so that different names never share a file.
    static std::string LockPath(const std::string& name);

  private:
    File lock_;
    std::string problem_;
};

}  // namespace kivora
