/*
 * Drives an unattended update by answering the engine's messages with further messages.
 * PostWindowMessage() queues a message on the engine thread, OnWindowMessage() sorts it by id, and
 * the replies go back through a weak pointer, so they are dropped once the engine is gone.
 * Completed tasks lead on to the next one until an install, a rollback or the lack of a new
 * version ends in COMMAND_FINISH.
 */
#include "process/ModeHidden.h"

#include <thread>

#include "core/Messages.h"

namespace kivora {

// Reads the task from context_, as the parameter is already moved from; context_ must stay
// declared before task_.
CModeHidden::CModeHidden(ModeWindowContext context, Timing timing)
    : context_(std::move(context)), timing_(timing), task_(context_.task) {}

bool CModeHidden::Create() {
    // A window made while a page task waits learns of that task here and completes it.
    PostWindowMessage(Message{TASKSTARTED_ID, task_, 0, {}, {}});
    return true;
}

void CModeHidden::Destroy() {
    destroyed_ = true;
}

void CModeHidden::PostWindowMessage(Message message) {
    if (destroyed_ || !context_.postToEngineThread) {
        return;
    }
    context_.postToEngineThread([this, message = std::move(message)] { OnWindowMessage(message); });
}

void CModeHidden::OnWindowMessage(const Message& message) {
    switch (message.id) {
        case TASKSTARTED_ID:
            OnTaskStarted(message.wParam);
            break;
        case TASKCOMPLETE_ID:
            OnTaskComplete(message.wParam);
            break;
        case ERROR_ID:
            OnError(message.wParam);
            break;
        case QUESTION_ID:
            if (auto engine = context_.engine.lock()) {
                engine->Post(QUESTIONANSWER_ID, message.wParam, ANSWER_YES, ANSWER_UNATTENDED);
            }
            break;
        case REGISTERRESULT_ID:
            PostToEngine(CONTINUE_ID);
            break;
        default:  // progress and notifier messages have nothing to show
            break;
    }
}

void CModeHidden::OnTaskStarted(int64_t task) {
    task_ = task;
    if (task == TASK_HTMLMESSAGE || task == TASK_AGREEMENT || task == TASK_SELECTSECTIONS) {
        PostToEngine(TASKCOMPLETE_ID, task);
    }
}

void CModeHidden::OnTaskComplete(int64_t task) {
    std::this_thread::sleep_for(timing_.afterTask);
    switch (task) {
        case TASK_HTMLMESSAGE:
        case TASK_AGREEMENT:
        case TASK_SELECTSECTIONS:
            break;  // the engine goes on by itself
        case TASK_DOWNLOAD:
            // With the default timing, 250 ms and 1000 ms add up to 1250 ms before the next task.
            std::this_thread::sleep_for(timing_.afterDownload);
            PostToEngine(COMMAND_ID, COMMAND_NEXTTASK);
            break;
        case TASK_INSTALL:
        case TASK_ROLLBACK:
            finished_ = true;
            PostToEngine(COMMAND_ID, COMMAND_FINISH);
            break;
        default:
            PostToEngine(COMMAND_ID, COMMAND_NEXTTASK);
            break;
    }
}

void CModeHidden::OnError(int64_t kind) {
    if (kind == ERROR_NONEWVERSION) {
        finished_ = true;
        PostToEngine(COMMAND_ID, COMMAND_FINISH);
    } else {
        // The engine accepts this only while its task number is below the rollback's, so an error
        // during the rollback (9 < 9) starts no second one.
        PostToEngine(COMMAND_ID, COMMAND_STARTTASK, TASK_ROLLBACK);
    }
}

void CModeHidden::PostToEngine(uint32_t id, int64_t wParam, int64_t lParam) const {
    if (auto engine = context_.engine.lock()) {
        engine->Post(id, wParam, lParam);
    }
}

}  // namespace kivora
