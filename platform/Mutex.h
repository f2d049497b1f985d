// Mutex: the lock of state that several threads share. A std::mutex that
// clang's thread-safety analysis knows as a lock (libstdc++'s own carries no
// annotation), so that fields marked GUARDED_BY(it) are checked at compile
// time. Take it with a MutexLock; wait on it with a CondVar.
//
// Constant-initialised, as std::mutex is: a Mutex at namespace scope is ready
// before any static constructor runs.
// Threads: any. Not recursive.
#pragma once

#include <mutex>

#include "platform/ThreadAnnotations.h"

namespace kivora {

class CAPABILITY("mutex") Mutex {
  public:
    constexpr Mutex() noexcept = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock() ACQUIRE() { mutex_.lock(); }
    void Unlock() RELEASE() { mutex_.unlock(); }
    // True when the lock was free and is now held.
    bool TryLock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

  private:
    // A wait lends the held std::mutex to the standard condition variable.
    friend class CondVar;

    std::mutex mutex_;
};

}  // namespace kivora
