/*
 * Provides mode windows that display nothing and pass each message to an inbox shared by all
 * windows of one factory. Creating a window assigns its number and then posts the start message,
 * so that entry already carries the right number. The test reads through a cursor that moves
 * forward, while the history keeps each entry. A mutex guards the inbox, so messages may be pushed
 * while a test waits.
 */
#include "tests/support/EngineScriptedWindow.h"

#include "core/Messages.h"

namespace kivora::test {
namespace {

class ScriptedWindow : public ModeWindow {
  public:
    ScriptedWindow(std::shared_ptr<WindowInbox> inbox, const ModeWindowContext& context)
        : inbox_(std::move(inbox)), mode_(context.modeName), task_(context.task) {}

    bool Create() override {
        index_ = inbox_->OnCreated();
        PostWindowMessage(Message{TASKSTARTED_ID, task_, 0, {}, {}});
        return true;
    }
    void Destroy() override {
        destroyed_ = true;
        inbox_->OnDestroyed();
    }
    void PostWindowMessage(Message message) override {
        // Messages posted after destruction are dropped, so they never reach the inbox.
        if (!destroyed_) {
            inbox_->Push({index_, mode_, std::move(message)});
        }
    }

  private:
    std::shared_ptr<WindowInbox> inbox_;
    std::string mode_;
    int64_t task_;
    int index_ = 0;
    bool destroyed_ = false;
};

}  // namespace

std::optional<WindowInbox::Entry> WindowInbox::WaitFor(uint32_t id, std::optional<int64_t> wParam,
                                                       std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        while (taken_ < entries_.size()) {
            // Entries that do not match are taken too. With ids 5 and 7 queued, waiting for 7
            // passes both, and a later wait for 5 sees just newer entries.
            const Entry& entry = entries_[taken_++];
            if (entry.message.id == id && (!wParam || entry.message.wParam == *wParam)) {
                return entry;
            }
        }
        // If an entry arrived as the time ran out, the loop scans once more before giving up. The
        // fixed deadline keeps unrelated messages from extending the wait.
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout &&
            taken_ == entries_.size()) {
            return std::nullopt;
        }
    }
}

std::vector<WindowInbox::Entry> WindowInbox::History() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

int WindowInbox::Created() const {
    std::lock_guard lock(mutex_);
    return created_;
}

int WindowInbox::Destroyed() const {
    std::lock_guard lock(mutex_);
    return destroyed_;
}

int WindowInbox::OnCreated() {
    std::lock_guard lock(mutex_);
    return ++created_;
}

void WindowInbox::OnDestroyed() {
    std::lock_guard lock(mutex_);
    ++destroyed_;
}

void WindowInbox::Push(Entry entry) {
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    changed_.notify_all();
}

ModeWindowFactory ScriptedWindowFactory(std::shared_ptr<WindowInbox> inbox) {
    return [inbox](const ModeWindowContext& context) -> std::unique_ptr<ModeWindow> {
        return std::make_unique<ScriptedWindow>(inbox, context);
    };
}

}  // namespace kivora::test
