// A mode window scripted by the test, standing in for the Qt windows: it lives
// on the test's thread, records every window message the engine posts, and
// the test answers as a user would by posting commands to the engine.
//
// All windows made by one factory share one inbox, so a test sees the
// messages of every window in the order they arrived, tagged with the window.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/ModeWindow.h"
#include "platform/Message.h"

namespace kivora::test {

class WindowInbox {
  public:
    struct Entry {
        int window = 0;  // 1 for the first window the factory made
        std::string mode;
        Message message;
    };

    // Takes entries in order until one with `id` (and `wParam`, when given)
    // arrives; nullopt when none arrives within `timeout`.
    std::optional<Entry> WaitFor(uint32_t id, std::optional<int64_t> wParam,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Every entry received so far, taken or not.
    std::vector<Entry> History() const;
    int Created() const;
    int Destroyed() const;

    // Called by the scripted windows.
    int OnCreated();
    void OnDestroyed();
    void Push(Entry entry);

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;  // GUARDED_BY(mutex_)
    size_t taken_ = 0;            // GUARDED_BY(mutex_)
    int created_ = 0;             // GUARDED_BY(mutex_)
    int destroyed_ = 0;           // GUARDED_BY(mutex_)
};

// Makes scripted windows that write into `inbox`. Like every mode window, a
// new one receives TASKSTARTED_ID with its start task first.
ModeWindowFactory ScriptedWindowFactory(std::shared_ptr<WindowInbox> inbox);

}  // namespace kivora::test
