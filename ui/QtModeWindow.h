// QtModeWindow: the base of the visible mode windows (the wizard and the
// notification-area window). The engine talks to it from its own thread
// through ModeWindow; everything the window does happens on the GUI thread.
//
// - Create() builds the widgets on the GUI thread (the engine waits for it)
//   and queues TASKSTARTED_ID for the context's task.
// - PostWindowMessage() queues a message; the GUI thread handles them in the
//   order posted, one OnWindowMessage() at a time, except that while a modal
//   dialog opened by a handler is open, later messages are handled as they
//   arrive (code after a dialog re-checks IsDestroyed()).
// - Wait(ms) is one of the contract's fixed waits: it holds the window's
//   later messages until it is over, while the GUI loop runs on.
// - Destroy() takes effect at once: no message reaches the window and no
//   answer reaches the engine afterwards; open dialogs are closed (their
//   results dropped) and waits end. The widgets are deleted on the GUI thread
//   once no handler of the window is on the stack, from the event loop: never
//   from under a handler, whose caller (a menu item being triggered, a button
//   being clicked) goes on using its widget after the handler returns.
//
// The object the engine holds is a handle: the window itself is shared with
// the GUI thread's queued work and deleted on the GUI thread.
#pragma once

#include <QPointer>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <vector>

#include "core/ModeWindow.h"
#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"

class QDialog;
class QEventLoop;

namespace kivora {

class QtModeWindow : public ModeWindow, public std::enable_shared_from_this<QtModeWindow> {
  public:
    // The contract's fixed waits; tests shorten them.
    struct Timing {
        double scale = 1.0;
        std::chrono::milliseconds Of(int contractMs) const;
    };
    static Timing& CurrentTiming();

    // The handle the engine owns for a window of type T built from `args`.
    template <class T, class... Args>
    static std::unique_ptr<ModeWindow> Make(Args&&... args) {
        return Wrap(std::shared_ptr<T>(new T(std::forward<Args>(args)...), &DeleteOnUiThread));
    }

    ~QtModeWindow() override;

    bool Create() final;
    void Destroy() final;
    void PostWindowMessage(Message message) final;

  protected:
    explicit QtModeWindow(ModeWindowContext context);

    // GUI thread. Builds the widgets; false when the window cannot be made.
    virtual bool Build() = 0;
    // GUI thread. One window message.
    virtual void OnWindowMessage(const Message& message) = 0;
    // GUI thread, once, after Destroy() and when no handler is on the stack:
    // deletes the widgets.
    virtual void TearDown() = 0;

    // GUI thread. A fixed wait of the contract (100, 200, 250, 500, 1000 or
    // 3000 ms, scaled by the timing).
    void Wait(int contractMs);
    // Runs `dialog` modally; QDialog::Rejected when the window was destroyed
    // meanwhile (the answer is dropped).
    int RunDialog(QDialog& dialog);
    // Marks code of the window that runs outside OnWindowMessage() (a button
    // handler, a timer): the widgets stay until it has left.
    class HandlerScope {
      public:
        explicit HandlerScope(QtModeWindow& window);
        ~HandlerScope();
        HandlerScope(const HandlerScope&) = delete;
        HandlerScope& operator=(const HandlerScope&) = delete;

      private:
        std::shared_ptr<QtModeWindow> window_;
    };

    // Any thread. Posts to the engine; dropped once destroyed.
    void PostToEngine(Message message);
    void PostToEngine(uint32_t id, int64_t wParam = 0, int64_t lParam = 0);
    bool IsDestroyed() const { return destroyed_.load(); }
    const ModeWindowContext& Context() const { return context_; }

  private:
    class Handle;
    static std::unique_ptr<ModeWindow> Wrap(std::shared_ptr<QtModeWindow> window);
    static void DeleteOnUiThread(QtModeWindow* window);

    void Pump();
    void SchedulePump();
    void Leave();
    void LeaveLater();
    void CloseOpenDialogs();

    ModeWindowContext context_;
    std::atomic<bool> destroyed_{false};
    Mutex mutex_;
    std::deque<Message> queue_ GUARDED_BY(mutex_);
    // GUI thread only:
    int depth_ = 0;    // handlers of this window on the stack
    int holding_ = 0;  // waits in progress
    bool tornDown_ = false;
    std::vector<QPointer<QDialog>> dialogs_;
    std::vector<QPointer<QEventLoop>> waits_;
};

}  // namespace kivora
