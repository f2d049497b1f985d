// MutexLock: holds a Mutex for the scope it lives in, as std::unique_lock
// does, and says so to clang's thread-safety analysis. Unlock() and Lock()
// let a scope step out of the lock for slow work (a file, a callback) and
// take it again; the destructor lets go only when it is held.
// Threads: the object belongs to the thread that made it.
#pragma once

#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"

namespace kivora {

class SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~MutexLock() RELEASE() {
        if (held_) {
            mutex_.Unlock();
        }
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    // REQUIRES: held.
    void Unlock() RELEASE() {
        held_ = false;
        mutex_.Unlock();
    }
    // REQUIRES: not held (after Unlock()).
    void Lock() ACQUIRE() {
        mutex_.Lock();
        held_ = true;
    }

  private:
    Mutex& mutex_;
    bool held_ = true;
};

}  // namespace kivora
