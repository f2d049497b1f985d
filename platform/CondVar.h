// CondVar: a condition that threads wait for under a Mutex.
//
// The wait takes the Mutex it lets go of, and the caller writes the loop over
// its condition itself:
//     MutexLock lock(mutex_);
//     while (queue_.empty()) {
//         changed_.Wait(mutex_);
//     }
// rather than handing a predicate to the wait. The loop runs in the caller's
// function, where the analysis knows the lock is held, so the guarded fields
// it reads are checked; a predicate lambda is a function of its own, which
// the analysis would see without the lock. For the same reason the wait is
// not built on std::condition_variable_any over an annotated lock: its
// predicate form has the same blind spot, and std::condition_variable,
// handed the Mutex's own std::mutex for the wait, is the faster of the two.
//
// Waits may wake without a notification: always wait in a loop.
// Threads: any.
#pragma once

#include <chrono>
#include <condition_variable>

#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"

namespace kivora {

class CondVar {
  public:
    using Clock = std::chrono::steady_clock;

    CondVar() = default;
    CondVar(const CondVar&) = delete;
    CondVar& operator=(const CondVar&) = delete;

    // Lets go of `mutex` until notified, and holds it again on return.
    void Wait(Mutex& mutex) REQUIRES(mutex);
    // As Wait(), but returns by `deadline` at the latest: false when it
    // passed before a notification came.
    bool WaitUntil(Mutex& mutex, Clock::time_point deadline) REQUIRES(mutex);

    void NotifyOne() { condition_.notify_one(); }
    void NotifyAll() { condition_.notify_all(); }

  private:
    std::condition_variable condition_;
};

}  // namespace kivora
