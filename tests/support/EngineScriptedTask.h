// Scripted task threads that stand in for check version, download, install
// and rollback when a test drives the update-process engine.
//
// A script is a list of steps run when the engine starts the task (COMMAND_ID
// 0): reports posted to the engine, waits for a message from the engine, and
// an end (complete, fail, or hold until cancelled). Every message a scripted
// thread receives is written to a journal the test reads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Message.h"
#include "process/TaskFactory.h"

namespace kivora::test {

class TaskScript {
  public:
    struct Step {
        enum Kind { kReport, kAwait, kComplete, kFail, kHold } kind;
        Message message;
    };

    // Posts a message to the engine.
    TaskScript& Report(uint32_t id, int64_t wParam = 0, int64_t lParam = 0, std::string text = {});
    // Waits until the engine forwards a message with this id.
    TaskScript& Await(uint32_t id);
    // Posts TASKCOMPLETE_ID for the task and ends.
    TaskScript& Complete(int64_t result = 0);
    // Posts ERROR_ID and ends.
    TaskScript& Fail(int64_t kind, std::string text = {}, int64_t lParam = 0);
    // Stays until COMMAND_ID 5 or 6 (or the engine's quit).
    TaskScript& Hold();

    const std::vector<Step>& Steps() const { return steps_; }

  private:
    std::vector<Step> steps_;
};

// The scripts for tasks 1, 6, 7 and 9 and the journal of what their threads
// did. A task without a script completes at once.
class ScriptedTasks {
  public:
    ScriptedTasks();

    void Script(int64_t task, TaskScript script);
    // Sets the creators of tasks 1, 6, 7 and 9 in `factory`.
    void Install(TaskFactory& factory) const;

    // Task numbers in the order their threads were created.
    std::vector<int64_t> Started() const;
    // "start N" when a thread of task N is made, "end N" when it has ended
    // its loop, in the order it happened.
    std::vector<std::string> Lifecycle() const;
    // Messages the threads of `task` received, in order.
    std::vector<Message> Received(int64_t task) const;
    // Waits until a thread of `task` has received a message with `id`.
    bool WaitReceived(int64_t task, uint32_t id, std::chrono::milliseconds timeout) const;

    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::map<int64_t, TaskScript> scripts;             // GUARDED_BY(mutex)
        std::vector<int64_t> started;                      // GUARDED_BY(mutex)
        std::vector<std::string> lifecycle;                // GUARDED_BY(mutex)
        std::map<int64_t, std::vector<Message>> received;  // GUARDED_BY(mutex)
    };

  private:
    std::shared_ptr<State> state_;
};

}  // namespace kivora::test
