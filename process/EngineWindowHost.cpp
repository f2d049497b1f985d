/*
 * Holds one mode window at a time and ties queued work to it by a serial number. Create() raises
 * the serial, and RunQueuedWork() discards an entry if its serial is not the current one or the
 * window is gone.
 */
#include "process/EngineWindowHost.h"

namespace kivora {

EngineWindowHost::EngineWindowHost(std::function<bool()> wakeEngine)
    : wakeEngine_(std::move(wakeEngine)) {}

EngineWindowHost::~EngineWindowHost() {
    Destroy();
}

bool EngineWindowHost::Create(const ModeWindowFactory& factory, ModeWindowContext context) {
    if (!factory) {
        return false;
    }
    const uint64_t serial = ++serial_;
    context.postToEngineThread = [this, serial](std::function<void()> work) {
        // Queued before the wake-up, so that the entry is there when the engine handles the
        // message. One entry goes with one message, hence the removal when the message is refused.
        work_.emplace_back(serial, std::move(work));
        if (!wakeEngine_()) {
            work_.pop_back();  // the engine is ending
        }
    };
    window_ = factory(context);
    if (!window_ || !window_->Create()) {
        window_.reset();
        return false;
    }
    return true;
}

void EngineWindowHost::Destroy() {
    if (window_) {
        window_->Destroy();
        window_.reset();
    }
}

void EngineWindowHost::Send(Message message, bool remember) {
    if (!window_) {
        return;
    }
    if (remember) {
        last_ = message;
    }
    window_->PostWindowMessage(std::move(message));
}

void EngineWindowHost::ReplayLast() {
    if (window_ && last_) {
        window_->PostWindowMessage(*last_);
    }
}

void EngineWindowHost::RunQueuedWork() {
    if (work_.empty()) {
        return;
    }
    auto [serial, work] = std::move(work_.front());
    work_.pop_front();
    // With window 2 in place, work queued by window 1 is dropped here.
    if (window_ && serial == serial_) {
        work();
    }
}

}  // namespace kivora
