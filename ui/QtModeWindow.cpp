/*
 * Carries engine calls over to the GUI thread and keeps a mode window's widgets until its last
 * handler has returned. Messages go through a locked queue that Pump() empties on the GUI thread;
 * depth_ counts handlers on the stack, and holding_ counts waits, which stop the pump. Destroy()
 * sets a flag, clears the queue and posts the closing; the widgets go in TearDown(), once Leave()
 * finds the flag set and depth_ back at zero.
 */
#include "ui/QtModeWindow.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "core/Messages.h"
#include "core/UiHost.h"
#include "platform/MutexLock.h"

namespace kivora {

// What the engine owns: deleting it drops the engine's share of the window,
// which lives on while queued GUI work holds it.
class QtModeWindow::Handle : public ModeWindow {
  public:
    explicit Handle(std::shared_ptr<QtModeWindow> window) : window_(std::move(window)) {}
    ~Handle() override { window_->Destroy(); }

    bool Create() override { return window_->Create(); }
    void Destroy() override { window_->Destroy(); }
    void PostWindowMessage(Message message) override {
        window_->PostWindowMessage(std::move(message));
    }

  private:
    std::shared_ptr<QtModeWindow> window_;
};

// A negative scale counts as zero; a scale of 0.5 turns 250 ms into 125 ms.
std::chrono::milliseconds QtModeWindow::Timing::Of(int contractMs) const {
    return std::chrono::milliseconds(std::llround(contractMs * std::max(scale, 0.0)));
}

QtModeWindow::Timing& QtModeWindow::CurrentTiming() {
    static Timing timing;
    return timing;
}

std::unique_ptr<ModeWindow> QtModeWindow::Wrap(std::shared_ptr<QtModeWindow> window) {
    return std::make_unique<Handle>(std::move(window));
}

// Deleter of the shared pointer built in Make(), as the last share may be dropped off the GUI
// thread. If the post is refused, the window is deleted right here, or it would leak.
void QtModeWindow::DeleteOnUiThread(QtModeWindow* window) {
    UiHost& host = UiHost::Instance();
    if (host.IsUiThread() || !host.PostToUiThread([window] { delete window; })) {
        delete window;
    }
}

QtModeWindow::QtModeWindow(ModeWindowContext context) : context_(std::move(context)) {}

QtModeWindow::~QtModeWindow() = default;

bool QtModeWindow::Create() {
    bool built = false;
    std::shared_ptr<QtModeWindow> self = shared_from_this();
    const bool ran = UiHost::Instance().RunOnUiThread([&] {
        HandlerScope scope(*self);
        built = !IsDestroyed() && Build();
        if (built) {
            UiHost::Instance().FirstWindowShown();
        }
    });
    if (!ran || !built) {
        return false;
    }
    PostWindowMessage(Message{TASKSTARTED_ID, context_.task, 0, {}, {}});
    return true;
}

void QtModeWindow::Destroy() {
    // Only the first call goes on, so an explicit Destroy() followed by the handle's destructor
    // closes the window once.
    if (destroyed_.exchange(true)) {
        return;
    }
    {
        MutexLock lock(mutex_);
        queue_.clear();
    }
    std::shared_ptr<QtModeWindow> self = shared_from_this();
    UiHost::Instance().PostToUiThread([self] {
        self->CloseOpenDialogs();
        self->Leave();
    });
}

void QtModeWindow::PostWindowMessage(Message message) {
    if (IsDestroyed()) {
        return;
    }
    {
        MutexLock lock(mutex_);
        queue_.push_back(std::move(message));
    }
    SchedulePump();
}

void QtModeWindow::SchedulePump() {
    std::shared_ptr<QtModeWindow> self = shared_from_this();
    UiHost::Instance().PostToUiThread([self] { self->Pump(); });
}

void QtModeWindow::Pump() {
    std::shared_ptr<QtModeWindow> self = shared_from_this();
    while (!IsDestroyed() && holding_ == 0) {
        Message message;
        {
            // The lock covers only the queue, so the engine can go on posting while a handler sits
            // in a modal dialog.
            MutexLock lock(mutex_);
            if (queue_.empty()) {
                break;
            }
            message = std::move(queue_.front());
            queue_.pop_front();
        }
        ++depth_;
        OnWindowMessage(message);
        --depth_;
    }
    Leave();
}

void QtModeWindow::Leave() {
    // With nested pumps the inner one finds depth_ above zero and leaves the tear-down to the
    // outer.
    if (IsDestroyed() && depth_ == 0 && !tornDown_) {
        tornDown_ = true;
        TearDown();
    }
}

// A handler is called from inside the toolkit's code for the widget that
// called it (a menu item being triggered, a button being clicked), and that
// code goes on using the widget after the handler has returned. The widgets
// of a window destroyed meanwhile therefore go once the event loop is back
// at its top, never from under a handler. Queued to the toolkit itself, so
// the tear-down is delivered also when the GUI is shut down.
void QtModeWindow::LeaveLater() {
    if (!IsDestroyed() || depth_ != 0 || tornDown_) {
        return;
    }
    std::shared_ptr<QtModeWindow> self = shared_from_this();
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        Leave();
        return;
    }
    QMetaObject::invokeMethod(
        application, [self] { self->Leave(); }, Qt::QueuedConnection);
}

// reject() and quit() only ask the nested loops to end; RunDialog() and Wait() erase their entries
// after control is back with them, so the vectors hold still here.
void QtModeWindow::CloseOpenDialogs() {
    for (const QPointer<QDialog>& dialog : dialogs_) {
        if (dialog) {
            dialog->reject();
        }
    }
    for (const QPointer<QEventLoop>& wait : waits_) {
        if (wait) {
            wait->quit();
        }
    }
}

void QtModeWindow::Wait(int contractMs) {
    if (IsDestroyed()) {
        return;
    }
    std::shared_ptr<QtModeWindow> self = shared_from_this();
    // A count, not a flag: a button handler may start a second wait inside this one's loop, and
    // messages stay held until both are over.
    ++holding_;
    QEventLoop loop;
    waits_.emplace_back(&loop);
    // The loop is the timer's context, so a wait cut short by Destroy() leaves no timer firing on
    // a dead loop.
    QTimer::singleShot(CurrentTiming().Of(contractMs), &loop, &QEventLoop::quit);
    loop.exec();
    waits_.erase(std::remove(waits_.begin(), waits_.end(), QPointer<QEventLoop>(&loop)),
                 waits_.end());
    --holding_;
    // Pumps that ran during the wait returned without taking a message, so one more is needed.
    if (holding_ == 0 && !IsDestroyed()) {
        SchedulePump();  // messages that came meanwhile
    }
}

int QtModeWindow::RunDialog(QDialog& dialog) {
    if (IsDestroyed()) {
        return QDialog::Rejected;
    }
    std::shared_ptr<QtModeWindow> self = shared_from_this();
    dialogs_.emplace_back(&dialog);
    const int result = dialog.exec();
    dialogs_.erase(std::remove(dialogs_.begin(), dialogs_.end(), QPointer<QDialog>(&dialog)),
                   dialogs_.end());
    return IsDestroyed() ? static_cast<int>(QDialog::Rejected) : result;
}

QtModeWindow::HandlerScope::HandlerScope(QtModeWindow& window)
    : window_(window.shared_from_this()) {
    ++window_->depth_;
}

// window_ is released after this body, so the window is still there for LeaveLater() even if this
// is the last share.
QtModeWindow::HandlerScope::~HandlerScope() {
    --window_->depth_;
    window_->LeaveLater();
}

void QtModeWindow::PostToEngine(Message message) {
    if (IsDestroyed()) {
        return;
    }
    // The context holds the engine weakly; with the engine gone the message is dropped.
    if (std::shared_ptr<WorkerThread> engine = context_.engine.lock()) {
        engine->Post(std::move(message));
    }
}

void QtModeWindow::PostToEngine(uint32_t id, int64_t wParam, int64_t lParam) {
    PostToEngine(Message{id, wParam, lParam, {}, {}});
}

}  // namespace kivora
