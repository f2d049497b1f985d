/*
 * Runs a message loop on its own thread. Start launches Run, which calls InitInstance, feeds
 * queued messages to OnMessage until WM_QUIT, and finishes with ExitInstance. mutex_ guards the
 * queue and the accepting and ended flags; queueChanged_ wakes waits on the queue or suspension,
 * and endedChanged_ wakes those waiting for the end. The object must be owned by a shared_ptr,
 * because the running thread keeps a reference to it.
 */
#include "platform/WorkerThread.h"

#include "platform/MutexLock.h"

namespace kivora {
namespace {

thread_local WorkerThread* tCurrent = nullptr;

}  // namespace

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread() {
    if (!thread_.joinable()) {
        return;
    }
    // The running thread holds a reference to itself, so the destructor runs
    // either on the worker after its loop or elsewhere after it has finished.
    if (thread_.get_id() == std::this_thread::get_id()) {
        // A thread cannot join itself, so the worker lets go of its own handle.
        thread_.detach();
    } else {
        thread_.join();
    }
}

bool WorkerThread::Start() {
    bool expected = false;
    // Only the first call gets past this exchange, so an object runs at most once, even after it
    // has ended.
    if (!started_.compare_exchange_strong(expected, true)) {
        return false;
    }
    {
        MutexLock lock(mutex_);
        // Set before the thread exists, so a message posted right after Start is queued even if
        // Run has not begun.
        accepting_ = true;
    }
    running_.store(true);
    thread_ = std::thread(&WorkerThread::Run, this, shared_from_this());
    return true;
}

void WorkerThread::Run(std::shared_ptr<WorkerThread> self) {
    tCurrent = this;
    if (InitInstance()) {
        Message message;
        while (NextMessage(message)) {
            OnMessage(message);
        }
    }
    {
        // Messages still queued are dropped and later posts refused before ExitInstance runs. This
        // also happens when InitInstance returns false.
        MutexLock lock(mutex_);
        accepting_ = false;
        queue_.clear();
    }
    // Stored before running_ turns false, so whoever sees the thread stopped reads the final code.
    exitCode_.store(ExitInstance());
    running_.store(false);
    {
        MutexLock lock(mutex_);
        ended_ = true;
    }
    endedChanged_.NotifyAll();
    tCurrent = nullptr;
    // This may drop the last reference and destroy the object, so no member may be touched after
    // it.
    self.reset();
}

bool WorkerThread::NextMessage(Message& out) {
    MutexLock lock(mutex_);
    // While suspended, ordinary messages pile up and only a WM_QUIT ends the wait; otherwise any
    // message does.
    while (suspended_.load() ? !QuitPending() : queue_.empty()) {
        queueChanged_.Wait(mutex_);
    }
    // Leaving the wait suspended means a quit is pending, and it overtakes the messages ahead of
    // it. When not suspended, WM_QUIT keeps its place and earlier messages are handled first.
    if (suspended_.load() || queue_.front().id == WM_QUIT) {
        queue_.clear();
        return false;
    }
    out = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

// Walks the queue without locking, so the caller must hold mutex_.
bool WorkerThread::QuitPending() const {
    for (const Message& m : queue_) {
        if (m.id == WM_QUIT) {
            return true;
        }
    }
    return false;
}

bool WorkerThread::Post(Message message) {
    {
        MutexLock lock(mutex_);
        // False before Start and once the loop has ended.
        if (!accepting_) {
            return false;
        }
        queue_.push_back(std::move(message));
    }
    queueChanged_.NotifyAll();
    return true;
}

bool WorkerThread::Post(uint32_t id, int64_t wParam, int64_t lParam, std::string text,
                        std::string text2) {
    return Post(Message{id, wParam, lParam, std::move(text), std::move(text2)});
}

bool WorkerThread::Wait(std::chrono::milliseconds timeout) {
    MutexLock lock(mutex_);
    if (!started_.load()) {
        return true;
    }
    // One fixed deadline, so wake-ups before the end do not lengthen the wait.
    const CondVar::Clock::time_point deadline = CondVar::Clock::now() + timeout;
    while (!ended_) {
        if (!endedChanged_.WaitUntil(mutex_, deadline)) {
            return ended_;
        }
    }
    return true;
}

void WorkerThread::Join() {
    WaitForever();
    // With the caller's reference the thread cannot drop the last one, so
    // it never detaches itself meanwhile.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        // ended_ is set shortly before Run returns; the join waits for those last steps too.
        thread_.join();
    }
}

void WorkerThread::WaitForever() {
    MutexLock lock(mutex_);
    if (!started_.load()) {
        return;
    }
    while (!ended_) {
        endedChanged_.Wait(mutex_);
    }
}

bool WorkerThread::HasEnded() const {
    MutexLock lock(mutex_);
    return ended_;
}

void WorkerThread::SetOwner(const std::weak_ptr<WorkerThread>& owner) {
    MutexLock lock(mutex_);
    owner_ = owner;
}

std::shared_ptr<WorkerThread> WorkerThread::Owner() const {
    MutexLock lock(mutex_);
    return owner_.lock();
}

bool WorkerThread::PostToOwner(Message message) const {
    // The owner is held only for this call. Owner() has released this object's lock before Post
    // takes the owner's, so the two are never held together here.
    auto owner = Owner();
    return owner && owner->Post(std::move(message));
}

bool WorkerThread::PostToOwner(uint32_t id, int64_t wParam, int64_t lParam, std::string text,
                               std::string text2) const {
    return PostToOwner(Message{id, wParam, lParam, std::move(text), std::move(text2)});
}

void WorkerThread::Suspend() {
    MutexLock lock(mutex_);
    // The message being handled is not interrupted; the change shows at the next NextMessage or
    // PausePoint.
    suspended_.store(true);
}

void WorkerThread::Resume() {
    {
        MutexLock lock(mutex_);
        suspended_.store(false);
    }
    queueChanged_.NotifyAll();
}

void WorkerThread::Quit() {
    Post(WM_QUIT);
}

WorkerThread* WorkerThread::Current() {
    return tCurrent;
}

bool WorkerThread::WaitUnlessQuit(std::chrono::milliseconds timeout,
                                  const std::function<bool()>& done) {
    MutexLock lock(mutex_);
    const CondVar::Clock::time_point deadline = CondVar::Clock::now() + timeout;
    // done runs with mutex_ held, so it must not call methods that take that lock, such as Post.
    while (!QuitPending() && !(done && done())) {
        if (!queueChanged_.WaitUntil(mutex_, deadline)) {
            break;
        }
    }
    // True for a time-out as well as for done; false only for a quit, which stays queued for the
    // message loop.
    return !QuitPending();
}

void WorkerThread::Wake() {
    // Taking the lock orders this wake after a waiter's last look at `done`.
    { MutexLock lock(mutex_); }
    queueChanged_.NotifyAll();
}

void WorkerThread::PausePoint() {
    MutexLock lock(mutex_);
    // A quit also ends the pause and is left in the queue, so the caller returns to its work still
    // suspended.
    while (suspended_.load() && !QuitPending()) {
        queueChanged_.Wait(mutex_);
    }
}

}  // namespace kivora
