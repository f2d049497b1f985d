// ModeWindow: the window of a user-interface mode ("full", "silent",
// "verysilent", "hidden") as the update-process engine sees it.
//
// The engine owns exactly one mode window at a time. It forwards what the user
// should see as window messages (TASKSTARTED_ID, TASKCOMPLETE_ID, ERROR_ID,
// progress, QUESTION_ID, REGISTERRESULT_ID, SHOWNOTIFIER_ID); the window
// answers with thread messages to the engine (COMMAND_ID, TASKCOMPLETE_ID for
// TASK_HTMLMESSAGE, TASK_AGREEMENT and TASK_SELECTSECTIONS, QUESTIONANSWER_ID, CONTINUE_ID, ABOUT_ID, CHANGEMODE_ID
// with the mode name in the message text).
//
// Threads: the engine calls Create(), Destroy() and PostWindowMessage() on its
// own thread. A window handles its messages later on the thread it lives on:
// the hidden mode on the engine thread (through
// ModeWindowContext::postToEngineThread), the Qt windows on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Message.h"
#include "platform/WorkerThread.h"

namespace kivora {

// What the engine hands a new mode window.
struct ModeWindowContext {
    // The engine, for the window's commands and answers (thread messages).
    std::weak_ptr<WorkerThread> engine;
    // The current task number; the window shows this task first.
    int64_t task = 0;
    // The mode name the window was made for ("silent" and "verysilent" share
    // one window class that behaves by this name).
    std::string modeName;
    // For windows that live on the engine thread: runs `work` on the engine
    // thread after the current message, in order with the engine's own
    // messages. Work queued for a window that has been destroyed meanwhile is
    // dropped. REQUIRES: called on the engine thread.
    std::function<void(std::function<void()> work)> postToEngineThread;
};

class ModeWindow {
  public:
    virtual ~ModeWindow() = default;

    // Creates the system side of the window. A created window posts
    // TASKSTARTED_ID with the context's task to itself, so that it shows the
    // running task. False when the window cannot be made.
    virtual bool Create() = 0;
    // Destroys the system side; afterwards no message reaches the window. The
    // engine deletes the object right after.
    virtual void Destroy() = 0;
    // Queues a window message; it is handled after the engine's current
    // handler has returned, in the order posted. Texts travel in the message.
    virtual void PostWindowMessage(Message message) = 0;
};

// Makes the window for one mode; null when it cannot.
using ModeWindowFactory = std::function<std::unique_ptr<ModeWindow>(const ModeWindowContext&)>;

}  // namespace kivora
