/*
 * Lets threads hand work to the GUI thread and decides whether there is a user interface at all. A
 * request goes through Queue() into requests_, and the main thread takes it out in
 * DrainRequests(), called from RunUntilEnded() or from the toolkit's loop. mutex_ guards the queue
 * and the run's flags and is released before work or a toolkit call runs; changed_ wakes the main
 * thread while no toolkit loop is running. BeginRun() opens the queue and Shutdown() closes it,
 * answering what is left with false.
 */
#include "core/UiHost.h"

#include <cstdlib>
#include <string>

#include "core/DialogService.h"
#include "core/Log.h"
#include "core/UiBackend.h"
#include "platform/MutexLock.h"
#include "platform/SharedLibrary.h"
#include "platform/UserSession.h"
#include "platform/WorkerThread.h"

namespace kivora {
namespace {

bool EnvironmentIs(const char* name, const char* value) {
    const char* actual = std::getenv(name);
    return actual && std::string(actual) == value;
}

}  // namespace

UiHost& UiHost::Instance() {
    static UiHost instance;
    return instance;
}

UiHost::UiHost() : uiThread_(std::this_thread::get_id()) {}

void UiHost::SetModuleImage(std::string_view image) {
    image_ = image;
}

// Forgets an earlier decision, so that the next Decided() judges the new backend.
void UiHost::SetBackend(UiBackend* backend) {
    MutexLock lock(mutex_);
    backend_ = backend;
    available_.reset();
}

void UiHost::BindUiThread() {
    uiThread_ = std::this_thread::get_id();
}

bool UiHost::IsUiThread() const {
    return std::this_thread::get_id() == uiThread_;
}

bool UiHost::Available() {
    std::shared_future<bool> prepared;
    {
        MutexLock lock(mutex_);
        prepared = prepared_;
    }
    return prepared.valid() ? prepared.get() : Decided();
}

// decideMutex_ is held over the whole decision, so a second caller waits and then finds the stored
// answer. mutex_ cannot be held as well, because LoadModule() takes it.
bool UiHost::Decided() {
    MutexLock decide(decideMutex_);
    {
        MutexLock lock(mutex_);
        if (available_) {
            return *available_;
        }
    }
    const bool available = Decide();
    MutexLock lock(mutex_);
    available_ = available;
    return available;
}

void UiHost::Prepare(const std::string& modeName) {
    MutexLock lock(mutex_);
    if (prepared_.valid() || available_) {
        return;
    }
    std::promise<bool> decision;
    prepared_ = decision.get_future().share();
    // The new thread calls Decided(), not Available(), which would wait for the very promise this
    // thread has to fulfil. The promise is set before WarmUp(), so waiting threads go on while the
    // warm-up still runs.
    preparation_ = std::thread([this, modeName, decision = std::move(decision)]() mutable {
        const bool available = Decided();
        decision.set_value(available);
        if (available) {
            backend_->WarmUp(modeName);
        }
    });
}

void UiHost::EndPreparation() {
    if (preparation_.joinable()) {
        // Backend() first waits for the decision. The warm-up is told to end before the join,
        // which could otherwise wait for an application object that is not coming.
        if (UiBackend* backend = Backend()) {
            backend->EndWarmUp();
        }
        preparation_.join();
    }
}

UiBackend* UiHost::Backend() {
    return Available() ? backend_ : nullptr;
}

bool UiHost::Decide() {
    const bool offscreen = EnvironmentIs("QT_QPA_PLATFORM", "offscreen");
    // Offscreen needs neither a display nor the probe, but still a backend.
    if (!offscreen && !UserSession::HasDisplay()) {
        return false;
    }
    if (!backend_ && !LoadModule()) {
        return false;
    }
    if (!offscreen && !backend_->ProbeDisplay()) {
        CLog::Instance().Write("user interface: the display cannot be opened");
        return false;
    }
    if (std::shared_ptr<DialogService> dialogs = backend_->Dialogs()) {
        DialogService::InstallWindowed(std::move(dialogs));
    }
    return true;
}

bool UiHost::LoadModule() {
    if (image_.empty()) {
        return false;
    }
    std::string error;
    void* handle = SharedLibrary::LoadFromMemory(image_, "kivoraupdater-ui", error);
    using Attach = UiBackend* (*)(int);
    auto attach = reinterpret_cast<Attach>(SharedLibrary::Symbol(handle, kUiAttachExport));
    // A null backend here means a failed load, a missing export or a refused interface number; the
    // last two share one log text.
    UiBackend* backend = attach ? attach(kUiAbiVersion) : nullptr;
    if (!backend) {
        CLog::Instance().Write("user interface module not usable: " +
                               (handle ? std::string("other interface version") : error));
        return false;
    }
    MutexLock lock(mutex_);
    backend_ = backend;
    return true;
}

void UiHost::EnsureApplication() {
    {
        MutexLock lock(mutex_);
        if (applicationMade_) {
            return;
        }
    }
    backend_->EnsureApplication();
    MutexLock lock(mutex_);
    applicationMade_ = true;
}

void UiHost::BeginRun() {
    MutexLock lock(mutex_);
    loopEnded_ = false;
    engineEnded_ = false;
    firstWindowShown_ = false;
}

void UiHost::FirstWindowShown() {
    {
        MutexLock lock(mutex_);
        firstWindowShown_ = true;
    }
    changed_.NotifyAll();
}

void UiHost::RunUntilEnded(WorkerThread& engine) {
    BeginRun();
    bool windowsExpected = false;
    {
        MutexLock lock(mutex_);
        windowsExpected = prepared_.valid();
    }
    // The application object is made while the engine starts, not after
    // its first request.
    if (windowsExpected && Available()) {
        EnsureApplication();
    }
    // Tells the main thread of the engine's end in both ways it may be waiting. engineEnded_ and
    // applicationMade_ are handled under one lock: either the watcher sees the application and
    // calls Quit(), or the main thread sees engineEnded_ and does not enter Exec().
    std::thread watcher([this, &engine] {
        engine.WaitForever();
        bool quit = false;
        {
            MutexLock lock(mutex_);
            engineEnded_ = true;
            quit = applicationMade_;
        }
        changed_.NotifyAll();
        if (quit) {
            backend_->Quit();
        }
    });
    MutexLock lock(mutex_);
    for (;;) {
        while (!engineEnded_ && requests_.empty()) {
            changed_.Wait(mutex_);
        }
        if (!requests_.empty() && !applicationMade_) {
            lock.Unlock();
            EnsureApplication();
            lock.Lock();
        }
        if (applicationMade_ && !engineEnded_) {
            lock.Unlock();
            // Requests queued before the application existed were not posted to the toolkit, so
            // they are served here by hand.
            DrainRequests();
            lock.Lock();
            // The first window of a run that expects one is built and shown
            // before the toolkit's loop takes its first turn (which connects
            // to the session bus, among others), as in a program that shows
            // its window before it runs its loop.
            if (windowsExpected && !firstWindowShown_) {
                continue;
            }
            lock.Unlock();
            backend_->Exec();
            lock.Lock();
            continue;
        }
        if (engineEnded_) {
            break;
        }
    }
    lock.Unlock();
    watcher.join();
    Shutdown();
}

// loopEnded_ must be set before the queue is emptied. A request pushed after FailRequests() would
// leave its caller waiting on a promise nobody fulfils.
void UiHost::Shutdown() {
    {
        MutexLock lock(mutex_);
        loopEnded_ = true;
    }
    FailRequests();
    bool made = false;
    {
        MutexLock lock(mutex_);
        made = applicationMade_;
        applicationMade_ = false;
        engineEnded_ = false;
    }
    if (made) {
        backend_->Shutdown();
    }
}

bool UiHost::RunOnUiThread(std::function<void()> work) {
    if (!Available()) {
        return false;
    }
    // Waiting here for the queue would block the one thread that serves it.
    if (IsUiThread()) {
        EnsureApplication();
        work();
        return true;
    }
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> result = done->get_future();
    if (!Queue(Request{std::move(work), done})) {
        return false;
    }
    return result.get();
}

bool UiHost::PostToUiThread(std::function<void()> work) {
    return Available() && Queue(Request{std::move(work), nullptr});
}

bool UiHost::Queue(Request request) {
    bool post = false;
    {
        MutexLock lock(mutex_);
        if (loopEnded_) {
            return false;  // the run's GUI has ended: nobody would serve it
        }
        requests_.push_back(std::move(request));
        // A GUI loop (the main one or a dialog's) picks the work up through
        // the toolkit; a waiting main thread through the condition.
        post = applicationMade_;
    }
    changed_.NotifyAll();
    if (post) {
        backend_->Post([this] { DrainRequests(); });
    }
    return true;
}

void UiHost::DrainRequests() {
    // A request leaves the queue before its work runs, and the lock is free meanwhile, so work
    // that opens a dialog loop or queues more requests can reenter this method. A posted call that
    // finds the queue already emptied just returns.
    for (;;) {
        Request request;
        {
            MutexLock lock(mutex_);
            if (requests_.empty()) {
                return;
            }
            request = std::move(requests_.front());
            requests_.pop_front();
        }
        request.work();
        if (request.done) {
            request.done->set_value(true);
        }
    }
}

void UiHost::FailRequests() {
    std::deque<Request> dropped;
    {
        MutexLock lock(mutex_);
        dropped.swap(requests_);
    }
    for (Request& request : dropped) {
        if (request.done) {
            request.done->set_value(false);
        }
    }
}

}  // namespace kivora
