// A thread with its own message queue, standing in for a worker-thread object
// with a message map.
//
// Contract:
// - Create workers with WorkerThread::Create<T>(...); they are always owned by
//   shared_ptr. Start() runs InitInstance(), then delivers posted messages in
//   order to OnMessage() until WM_QUIT (or Quit()), then runs ExitInstance().
//   A false InitInstance() skips the loop and goes straight to ExitInstance().
// - While its loop runs the thread keeps itself alive, so an owner may drop its
//   reference at any time; the object is freed when the last reference goes,
//   possibly on the worker thread itself after ExitInstance().
// - Post() may be called from any thread. Posting to a thread that has ended
//   (or not yet started) is dropped and returns false.
// - An owner is held as a weak handle: PostToOwner() drops a report whose owner
//   is unset, gone, or no longer running, and never calls into the owner.
// - Pause and resume: Suspend() and Resume() may be called from any thread. A suspended thread
// finishes the message it is in
//   and then holds further delivery until resumed; long-running handlers call
//   PausePoint() between blocks of work to stop there too. WM_QUIT and
//   Resume() are always honoured, so a suspended thread can still be ended.
// - A handler that must block (a program it waits for, a poll) waits with
//   WaitUnlessQuit(), which a posted quit ends at once, so such a thread can
//   always be ended.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/CondVar.h"
#include "platform/Message.h"
#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"

namespace kivora {

class WorkerThread : public std::enable_shared_from_this<WorkerThread> {
  public:
    template <class T, class... Args>
    static std::shared_ptr<T> Create(Args&&... args) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }

    WorkerThread();
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts the thread. Returns false when it was started before.
    bool Start();

    bool Post(Message message);
    bool Post(uint32_t id, int64_t wParam = 0, int64_t lParam = 0, std::string text = {},
              std::string text2 = {});

    // Waits until the thread has ended ExitInstance(); true when it has.
    bool Wait(std::chrono::milliseconds timeout);
    void WaitForever();
    // Waits until the thread has ended completely, the per-thread clean-up
    // of the libraries it used (run after ExitInstance()) included, so that
    // nothing of it is still running when the process exits. The caller must
    // hold a reference to the object and must not be the thread itself.
    void Join();

    bool IsRunning() const { return running_.load(); }
    bool HasEnded() const;
    int ExitCode() const { return exitCode_.load(); }

    void SetOwner(const std::weak_ptr<WorkerThread>& owner);
    std::shared_ptr<WorkerThread> Owner() const;
    bool PostToOwner(Message message) const;
    bool PostToOwner(uint32_t id, int64_t wParam = 0, int64_t lParam = 0, std::string text = {},
                     std::string text2 = {}) const;

    void Suspend();
    void Resume();
    bool IsSuspended() const { return suspended_.load(); }

    // Ends the loop after the current message (posts WM_QUIT to itself).
    void Quit();

    // The worker whose loop runs on the calling thread; null on any other
    // thread.
    static WorkerThread* Current();
    // Blocks the calling handler until `done()` holds (checked at once and
    // after every Wake()), `timeout` has passed, or a quit has been posted to
    // this thread. False only when a quit ended the wait.
    // REQUIRES: called on this worker's own thread. `done` runs under the
    // queue's lock: it must only read flags.
    bool WaitUnlessQuit(std::chrono::milliseconds timeout,
                        const std::function<bool()>& done = nullptr);
    // Makes a WaitUnlessQuit() in progress check `done` again. Any thread.
    void Wake();

  protected:
    // All three run on the worker thread.
    virtual bool InitInstance() { return true; }
    virtual void OnMessage(const Message& message) = 0;
    virtual int ExitInstance() { return 0; }

    void SetExitCode(int code) { exitCode_.store(code); }
    // Blocks while the thread is suspended. REQUIRES: called on the worker thread.
    void PausePoint();

  private:
    void Run(std::shared_ptr<WorkerThread> self);
    bool NextMessage(Message& out) EXCLUDES(mutex_);
    bool QuitPending() const REQUIRES(mutex_);

    mutable Mutex mutex_;
    CondVar queueChanged_;
    CondVar endedChanged_;
    std::deque<Message> queue_ GUARDED_BY(mutex_);
    bool accepting_ GUARDED_BY(mutex_) = false;
    bool ended_ GUARDED_BY(mutex_) = false;
    std::weak_ptr<WorkerThread> owner_ GUARDED_BY(mutex_);
    std::thread thread_;
    std::atomic<bool> started_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> suspended_{false};
    std::atomic<int> exitCode_{0};
};

}  // namespace kivora
