#include "platform/WorkerThread.h"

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
        thread_.detach();
    } else {
        thread_.join();
    }
}

bool WorkerThread::Start() {
    bool expected = false;
    if (!started_.compare_exchange_strong(expected, true)) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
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
        std::lock_guard lock(mutex_);
        accepting_ = false;
        queue_.clear();
    }
    exitCode_.store(ExitInstance());
    running_.store(false);
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    endedChanged_.notify_all();
    tCurrent = nullptr;
    self.reset();
}

bool WorkerThread::NextMessage(Message& out) {
    std::unique_lock lock(mutex_);
    queueChanged_.wait(lock,
                       [this] { return suspended_.load() ? QuitPending() : !queue_.empty(); });
    if (suspended_.load() || queue_.front().id == WM_QUIT) {
        queue_.clear();
        return false;
    }
    out = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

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
        std::lock_guard lock(mutex_);
        if (!accepting_) {
            return false;
        }
        queue_.push_back(std::move(message));
    }
    queueChanged_.notify_all();
    return true;
}

bool WorkerThread::Post(uint32_t id, int64_t wParam, int64_t lParam, std::string text,
                        std::string text2) {
    return Post(Message{id, wParam, lParam, std::move(text), std::move(text2)});
}

bool WorkerThread::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!started_.load()) {
        return true;
    }
    return endedChanged_.wait_for(lock, timeout, [this] { return ended_; });
}

void WorkerThread::Join() {
    WaitForever();
    // With the caller's reference the thread cannot drop the last one, so
    // it never detaches itself meanwhile.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

void WorkerThread::WaitForever() {
    std::unique_lock lock(mutex_);
    if (!started_.load()) {
        return;
    }
    endedChanged_.wait(lock, [this] { return ended_; });
}

bool WorkerThread::HasEnded() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

void WorkerThread::SetOwner(const std::weak_ptr<WorkerThread>& owner) {
    std::lock_guard lock(mutex_);
    owner_ = owner;
}

std::shared_ptr<WorkerThread> WorkerThread::Owner() const {
    std::lock_guard lock(mutex_);
    return owner_.lock();
}

bool WorkerThread::PostToOwner(Message message) const {
    auto owner = Owner();
    return owner && owner->Post(std::move(message));
}

bool WorkerThread::PostToOwner(uint32_t id, int64_t wParam, int64_t lParam, std::string text,
                               std::string text2) const {
    return PostToOwner(Message{id, wParam, lParam, std::move(text), std::move(text2)});
}

void WorkerThread::Suspend() {
    std::lock_guard lock(mutex_);
    suspended_.store(true);
}

void WorkerThread::Resume() {
    {
        std::lock_guard lock(mutex_);
        suspended_.store(false);
    }
    queueChanged_.notify_all();
}

void WorkerThread::Quit() {
    Post(WM_QUIT);
}

WorkerThread* WorkerThread::Current() {
    return tCurrent;
}

bool WorkerThread::WaitUnlessQuit(std::chrono::milliseconds timeout,
                                  const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    queueChanged_.wait_for(lock, timeout, [&] { return QuitPending() || (done && done()); });
    return !QuitPending();
}

void WorkerThread::Wake() {
    // Taking the lock orders this wake after a waiter's last look at `done`.
    std::unique_lock lock(mutex_);
    lock.unlock();
    queueChanged_.notify_all();
}

void WorkerThread::PausePoint() {
    std::unique_lock lock(mutex_);
    queueChanged_.wait(lock, [this] { return !suspended_.load() || QuitPending(); });
}

}  // namespace kivora
