#include "platform/CondVar.h"

#include <mutex>

namespace kivora {

// The caller holds the Mutex: the standard lock adopts it for the wait and
// hands it back held, without letting go of it a second time.
void CondVar::Wait(Mutex& mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    condition_.wait(lock);
    lock.release();
}

bool CondVar::WaitUntil(Mutex& mutex, Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    const bool notified = condition_.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();
    return notified;
}

}  // namespace kivora
