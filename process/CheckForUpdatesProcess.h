// CCheckForUpdatesProcess: the background check (-checkforupdates). A reduced
// engine that runs the check-version task and nothing else, and turns its
// answer into the thread's exit code:
//   1   the task completed: a newer version is available
//   2   the task reported "no new version" (ERROR_NONEWVERSION)
//   -1  any other error, or the thread ended without an answer
// No window, no event action, no log (the log is not opened in this mode).
//
// Use: WorkerThread::Create<CCheckForUpdatesProcess>(), Start(),
// WaitForever(), ExitCode().
//
// Messages: ERROR_ID (ERROR_NONEWVERSION -> 2, others -> -1, then ends),
// TASKCOMPLETE_ID (TASK_INIT: start the check; TASK_CHECKVERSION: exit code
// 1, ends), COMMAND_ID (COMMAND_PAUSE, COMMAND_RESUME, COMMAND_NEXTTASK,
// COMMAND_STARTTASK with the task in lParam when it is at most
// TASK_CHECKVERSION), QUESTION_ID ignored,
// QUESTIONANSWER_ID forwarded to the task.
//
// Threads: everything runs on this thread; the check-version task is the
// only other thread it starts, and it is ended and waited for here.
#pragma once

#include <cstdint>
#include <memory>

#include "core/Messages.h"
#include "description/RunState.h"
#include "platform/WorkerThread.h"

namespace kivora {

class CCheckForUpdatesProcess : public WorkerThread {
  public:
    // Waits for an ending task: up to this many waits of one second.
    static constexpr int kCompletionWaits = 59;

    // Checks for the run's application (kept alive by the caller until the
    // check has ended).
    explicit CCheckForUpdatesProcess(RunState run) : run_(run) {}

  protected:
    bool InitInstance() override;
    void OnMessage(const Message& message) override;
    int ExitInstance() override;

  private:
    void OnTaskComplete(int64_t task);
    void OnCommand(const Message& message);
    void StartTask(int64_t task);
    void ForgetTask();

    RunState run_;
    std::shared_ptr<WorkerThread> task_;
    int64_t taskNumber_ = TASK_INIT;
    int exitCode_ = -1;
};

}  // namespace kivora
