// UiHost: the main thread's part of the user interface. It decides once
// whether windows can be shown, loads the user-interface module on first
// need (never for hidden updates or the background check), and lets the
// main thread serve the GUI: it makes the toolkit's application object on
// the first request and runs its event loop until the engine has ended.
//
// The module image is embedded in the program and loaded from a sealed
// anonymous memory file, never from the current folder, so a self-update
// that replaces the program can never pair it with an old module.
//
// A run that will show windows says so early (Prepare()): the module is then
// loaded and the display probed on a thread of its own while the program
// opens its log and starts the update, and the same thread goes on with the
// module's warm-up (UiBackend::WarmUp()) while the main thread makes the
// application object and the first window.
//
// Threads: Instance(), Available(), RunOnUiThread() and PostToUiThread() from
// any thread; SetModuleImage(), SetBackend(), BindUiThread(), Prepare(),
// EndPreparation(), RunUntilEnded() and Shutdown() on the main thread.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/CondVar.h"
#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"

namespace kivora {

class UiBackend;
class WorkerThread;

class UiHost {
  public:
    static UiHost& Instance();

    // The module's bytes, embedded in the program. REQUIRES: before Available().
    void SetModuleImage(std::string_view image);
    // A backend linked into the program (the tests'), used instead of a module.
    void SetBackend(UiBackend* backend);
    // The calling thread is the GUI thread from now on (normally main()).
    void BindUiThread();

    // True when windows can be shown: QT_QPA_PLATFORM=offscreen, or DISPLAY
    // set, the module loaded and its probe able to open the display. Decided
    // once per process; never aborts. Wayland alone counts as no display.
    bool Available();
    // Starts deciding Available() on a thread of its own, for a run that
    // will show windows, and then warms the module up for them (`modeName`
    // as UiBackend::WarmUp() takes it); Available() waits for the decision.
    // Once per process; nothing when already decided.
    void Prepare(const std::string& modeName);
    // Ends the warm-up and waits until the thread Prepare() started has
    // ended. REQUIRES: before the process ends, when Prepare() was called.
    void EndPreparation();
    // The module's backend; null when !Available().
    UiBackend* Backend();
    bool IsUiThread() const;

    // Opens the GUI for a run's requests; RunUntilEnded() does it too. Call
    // it before starting a thread that may ask for windows, so a request
    // made before the main thread serves is held, not refused.
    void BeginRun();
    // Serves user-interface requests on the main thread until `engine` has
    // ended, then deletes every window and the application object.
    void RunUntilEnded(WorkerThread& engine);
    // GUI thread: the run's first window has been built and shown. Until
    // then a run that said it will show windows (Prepare()) serves its
    // requests outside the toolkit's event loop.
    void FirstWindowShown();
    // Runs `work` on the GUI thread and waits for it; runs it directly when
    // called there. False (nothing run) when there is no user interface or
    // the GUI loop has ended.
    bool RunOnUiThread(std::function<void()> work);
    // Queues `work` for the GUI thread without waiting; false when it will
    // never run.
    bool PostToUiThread(std::function<void()> work);
    // Deletes every window and the application object (main thread), for
    // runs that showed dialogs without RunUntilEnded().
    void Shutdown();

  private:
    struct Request {
        std::function<void()> work;
        std::shared_ptr<std::promise<bool>> done;  // null: nobody waits
    };

    UiHost();
    // Available() without a preparation: decided here once, then remembered.
    bool Decided() EXCLUDES(decideMutex_, mutex_);
    bool Decide() REQUIRES(decideMutex_) EXCLUDES(mutex_);
    bool LoadModule() EXCLUDES(mutex_);
    void EnsureApplication() EXCLUDES(mutex_);
    void DrainRequests() EXCLUDES(mutex_);
    bool Queue(Request request) EXCLUDES(mutex_);
    void FailRequests() EXCLUDES(mutex_);

    Mutex mutex_;
    CondVar changed_;
    std::optional<bool> available_ GUARDED_BY(mutex_);  // once decided
    std::string_view image_;
    UiBackend* backend_ = nullptr;
    std::thread::id uiThread_;
    bool applicationMade_ GUARDED_BY(mutex_) = false;
    bool firstWindowShown_ GUARDED_BY(mutex_) = false;
    bool loopEnded_ GUARDED_BY(mutex_) = false;
    bool engineEnded_ GUARDED_BY(mutex_) = false;
    std::deque<Request> requests_ GUARDED_BY(mutex_);
    Mutex decideMutex_;  // serialises Decide()
    // The preparation's decision, once Prepare() was called.
    std::shared_future<bool> prepared_ GUARDED_BY(mutex_);
    std::thread preparation_;
};

}  // namespace kivora
