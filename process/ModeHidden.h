// CModeHidden: the window of the hidden mode. It shows nothing and takes every
// decision of an unattended update itself: user-interface tasks complete at
// once, every question is answered yes, a failed registration is passed over,
// "no new version" finishes and any other error rolls back.
//
// Threads: lives on the engine thread. Create(), Destroy() and
// PostWindowMessage() are called there, and its messages are handled there
// (through ModeWindowContext::postToEngineThread), so its fixed waits hold up
// the engine as well, as the mode requires.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/ModeWindow.h"

namespace kivora {

class CModeHidden : public ModeWindow {
  public:
    // The pauses before the mode goes on after a completed task; tests shorten
    // them.
    struct Timing {
        std::chrono::milliseconds afterTask{250};
        std::chrono::milliseconds afterDownload{1000};  // in addition to afterTask
    };

    explicit CModeHidden(ModeWindowContext context) : CModeHidden(std::move(context), Timing{}) {}
    CModeHidden(ModeWindowContext context, Timing timing);

    bool Create() override;
    void Destroy() override;
    void PostWindowMessage(Message message) override;

  private:
    void OnWindowMessage(const Message& message);
    void OnTaskStarted(int64_t task);
    void OnTaskComplete(int64_t task);
    void OnError(int64_t kind);
    void PostToEngine(uint32_t id, int64_t wParam = 0, int64_t lParam = 0) const;

    ModeWindowContext context_;
    Timing timing_;
    int64_t task_;
    bool finished_ = false;
    bool destroyed_ = false;
};

}  // namespace kivora
