/*
 * Replaces the engine's real tasks with threads that play back prepared steps. A test stores
 * scripts and installs creators in the factory; when the engine creates a task, its creator copies
 * the script into a new thread, which runs it on the start command. Threads and test share one
 * mutex-guarded state, where creations, received messages and ends are recorded. Each received
 * message or end wakes waiting tests through the condition variable.
 */
#include "tests/support/EngineScriptedTask.h"

#include "core/Messages.h"
#include "platform/WorkerThread.h"

namespace kivora::test {
namespace {

// Plays one copy of a script on its own thread. The position and the awaited id are kept between
// messages, so a script can pause without blocking the message loop.
class ScriptedTask : public WorkerThread {
  public:
    ScriptedTask(int64_t task, TaskScript script, std::shared_ptr<ScriptedTasks::State> state)
        : task_(task), steps_(script.Steps()), state_(std::move(state)) {}

  protected:
    void OnMessage(const Message& message) override {
        {
            std::lock_guard lock(state_->mutex);
            // The message is recorded before it is acted on, so the journal already holds it when
            // any reply reaches the engine.
            state_->received[task_].push_back(message);
        }
        state_->changed.notify_all();
        if (message.id == COMMAND_ID && message.wParam == COMMAND_START) {
            RunSteps();
        } else if (message.id == COMMAND_ID &&
                   (message.wParam == COMMAND_FINISH || message.wParam == COMMAND_CANCEL)) {
            Quit();
        } else if (awaiting_ != 0 && message.id == awaiting_) {
            // Cleared before resuming, because the next steps may set a new awaited id. Zero means
            // no wait, so a message id of 0 cannot be awaited.
            awaiting_ = 0;
            RunSteps();
        }
    }

    int ExitInstance() override {
        {
            std::lock_guard lock(state_->mutex);
            state_->lifecycle.push_back("end " + std::to_string(task_));
        }
        state_->changed.notify_all();
        return 0;
    }

  private:
    void RunSteps() {
        while (next_ < steps_.size()) {
            // The position moves on before the step runs, so a later call resumes behind a wait.
            // With Report, Await, Complete, the first call returns at position 2 and the awaited
            // message then starts at Complete. Messages that came before the wait was reached do
            // not count.
            const TaskScript::Step& step = steps_[next_++];
            switch (step.kind) {
                case TaskScript::Step::kReport:
                    PostToOwner(step.message);
                    break;
                case TaskScript::Step::kAwait:
                    awaiting_ = step.message.id;
                    return;
                case TaskScript::Step::kComplete: {
                    Message done = step.message;
                    done.wParam = task_;
                    PostToOwner(std::move(done));
                    Quit();
                    return;
                }
                case TaskScript::Step::kFail:
                    PostToOwner(step.message);
                    Quit();
                    return;
                // Nothing is awaited here, so the thread stays in its loop until told to quit. A
                // script that runs out of steps without an end behaves the same way.
                case TaskScript::Step::kHold:
                    return;
            }
        }
    }

    int64_t task_;
    std::vector<TaskScript::Step> steps_;
    std::shared_ptr<ScriptedTasks::State> state_;
    size_t next_ = 0;
    uint32_t awaiting_ = 0;
};

Message MakeMessage(uint32_t id, int64_t wParam, int64_t lParam, std::string text) {
    return Message{id, wParam, lParam, std::move(text), {}};
}

}  // namespace

TaskScript& TaskScript::Report(uint32_t id, int64_t wParam, int64_t lParam, std::string text) {
    steps_.push_back({Step::kReport, MakeMessage(id, wParam, lParam, std::move(text))});
    return *this;
}

TaskScript& TaskScript::Await(uint32_t id) {
    steps_.push_back({Step::kAwait, MakeMessage(id, 0, 0, {})});
    return *this;
}

TaskScript& TaskScript::Complete(int64_t result) {
    // The task number is filled in by the thread that runs the script.
    steps_.push_back({Step::kComplete, MakeMessage(TASKCOMPLETE_ID, -1, result, {})});
    return *this;
}

TaskScript& TaskScript::Fail(int64_t kind, std::string text, int64_t lParam) {
    steps_.push_back({Step::kFail, MakeMessage(ERROR_ID, kind, lParam, std::move(text))});
    return *this;
}

TaskScript& TaskScript::Hold() {
    steps_.push_back({Step::kHold, {}});
    return *this;
}

ScriptedTasks::ScriptedTasks() : state_(std::make_shared<State>()) {}

void ScriptedTasks::Script(int64_t task, TaskScript script) {
    std::lock_guard lock(state_->mutex);
    state_->scripts[task] = std::move(script);
}

void ScriptedTasks::Install(TaskFactory& factory) const {
    for (int64_t task : {TASK_CHECKVERSION, TASK_DOWNLOAD, TASK_INSTALL, TASK_ROLLBACK}) {
        // The creator holds its own reference to the state, so the journal outlives the
        // ScriptedTasks object if the factory or a thread still needs it.
        factory.SetCreator(
            task, [task, state = state_](const RunState&) -> std::shared_ptr<WorkerThread> {
                TaskScript script;
                {
                    std::lock_guard lock(state->mutex);
                    state->started.push_back(task);
                    state->lifecycle.push_back("start " + std::to_string(task));
                    auto it = state->scripts.find(task);
                    // The lookup happens at creation, so a script set after Install still applies.
                    // The map keeps its copy, so a task created twice plays the script from the
                    // start both times.
                    script = it != state->scripts.end() ? it->second : TaskScript().Complete();
                }
                state->changed.notify_all();
                return WorkerThread::Create<ScriptedTask>(task, script, state);
            });
    }
}

std::vector<int64_t> ScriptedTasks::Started() const {
    std::lock_guard lock(state_->mutex);
    return state_->started;
}

std::vector<std::string> ScriptedTasks::Lifecycle() const {
    std::lock_guard lock(state_->mutex);
    return state_->lifecycle;
}

std::vector<Message> ScriptedTasks::Received(int64_t task) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->received.find(task);
    return it == state_->received.end() ? std::vector<Message>{} : it->second;
}

bool ScriptedTasks::WaitReceived(int64_t task, uint32_t id,
                                 std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // The whole journal is searched, so a message received before the call satisfies it at once,
    // and nothing is consumed.
    return state_->changed.wait_for(lock, timeout, [&] {
        for (const Message& m : state_->received[task]) {
            if (m.id == id) {
                return true;
            }
        }
        return false;
    });
}

}  // namespace kivora::test
