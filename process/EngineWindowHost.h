// EngineWindowHost: the engine's hold on its current mode window. It makes
// and destroys the window, forwards window messages (remembering the last
// one for a later replay), and keeps the queue of work for a window that
// lives on the engine thread, so that such work runs in order with the
// engine's own messages and is dropped once its window is gone.
//
// Threads: engine thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/ModeWindow.h"
#include "platform/Message.h"

namespace kivora {

class EngineWindowHost {
  public:
    // `wakeEngine` posts one engine-internal message to the engine's own
    // queue, on which the engine calls RunQueuedWork(); false when the
    // engine no longer takes messages.
    explicit EngineWindowHost(std::function<bool()> wakeEngine);
    ~EngineWindowHost();

    // Makes a window with `factory` for `context` (its postToEngineThread is
    // filled in here) and creates it. False when no window came of it; the
    // previous window must have been destroyed before.
    bool Create(const ModeWindowFactory& factory, ModeWindowContext context);
    void Destroy();
    bool HasWindow() const { return window_ != nullptr; }

    // Posts to the window; dropped (and not remembered) without one.
    void Send(Message message, bool remember);
    // Posts the last remembered message again, without remembering it.
    void ReplayLast();
    // Runs the oldest queued piece of window work, if its window still exists.
    void RunQueuedWork();

  private:
    std::function<bool()> wakeEngine_;
    std::unique_ptr<ModeWindow> window_;
    uint64_t serial_ = 0;  // which window queued work belongs to
    std::deque<std::pair<uint64_t, std::function<void()>>> work_;
    std::optional<Message> last_;
};

}  // namespace kivora
