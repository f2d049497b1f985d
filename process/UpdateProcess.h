// CUpdateProcess: the engine that owns one update from start to end.
//
// It runs the update as numbered tasks (TASK_INIT, TASK_CHECKVERSION,
// TASK_HTMLMESSAGE, TASK_AGREEMENT, TASK_SELECTSECTIONS, TASK_DOWNLOAD,
// TASK_INSTALL, TASK_ROLLBACK in core/Messages.h), one task thread at a time, taken from the task
// factory of its EngineServices. Task threads report to it with thread messages; it logs, fires the
// description's event actions at each task boundary, forwards what the user should see to the
// current mode window, and takes its decisions (COMMAND_ID, answers, CHANGEMODE_ID) from that
// window and from the actions.
//
// Use: auto engine = WorkerThread::Create<CUpdateProcess>(); engine->Start();
// engine->WaitForever(). The engine ends after a finish command, after a
// cancel before the install, when a task thread cannot be made, or at once
// when no window exists for the configured mode (UPDATER/RUNMODE).
//
// Task threads: at most one runs, and it has ended before the next task
// starts and before the engine itself ends. A task that is still running
// then (one that failed and waits to be ended, or one being cancelled) is
// told to cancel and quit and is waited for up to
// EngineServices::taskEndBound; one that outlasts the bound is left running
// and nothing more is started (no rollback beside an install). A task's
// BEFORE event runs before the task starts: a close or cancel posted by its
// actions stops the start, a skipnexttask skips that task (it completes at
// once without running; a skipped install does not count as installed).
//
// Threads: everything below runs on the engine thread; other threads talk to
// it only by Post(). The windows of modes that live on this thread (hidden)
// are served by the same message loop, in the order messages were posted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/ModeWindow.h"
#include "description/RunState.h"
#include "platform/WorkerThread.h"
#include "process/EngineServices.h"
#include "process/EngineWindowHost.h"
#include "process/EventActions.h"
#include "process/EventHost.h"

namespace kivora {

class CUpdateProcess : public WorkerThread, private EventHost {
  public:
    // Works on `run` (kept alive by the caller until the engine has ended);
    // the first form uses a copy of EngineServices::Default().
    explicit CUpdateProcess(RunState run);
    CUpdateProcess(RunState run, EngineServices services);
    ~CUpdateProcess() override;

  protected:
    bool InitInstance() override;
    void OnMessage(const Message& message) override;
    int ExitInstance() override;

  private:
    static constexpr int64_t kNextTask = -1;
    static constexpr int64_t kNoTask = -1;

    // Message handlers.
    void OnError(const Message& message);
    void OnTaskComplete(const Message& message);
    void OnCommand(const Message& message);
    void OnCancel();
    void OnAbout();
    void OnRegisterResult(const Message& message);
    void OnQuestion(const Message& message);
    void OnQuestionAnswer(const Message& message);
    void OnChangeMode(const Message& message);

    // Tasks.
    void StartTask(int64_t task);
    void StartUserInterfaceTask(int64_t task, bool hasContent, int beforeEvent);
    // Fires the task's BEFORE event and starts the task after the commands
    // its actions posted (OnStartTask).
    void BeginTask(int64_t task, int beforeEvent);
    void OnStartTask(int64_t task);
    void StartTaskThread(int64_t task);
    // Waits for a task thread that reported completion (it ends by itself).
    void WaitForCompletedTask();
    // Tells the task thread to stop and waits up to the bound; false when it
    // still runs then (it is forgotten and left running).
    bool EndTaskThread();
    void ApplySectionSelection();
    void Fire(int event) { events_.Fire(event); }
    void Log(const std::string& line) const;

    // User interface.
    // A window that cannot be made is replaced by the hidden one, unless
    // `fallBackToHidden` is false (the first window of the run).
    bool ChangeUserInterfaceTo(const std::string& mode, bool fallBackToHidden = true);
    bool CreateWindow(const std::string& mode);
    void ForwardToTask(const Message& message);
    void PostToSelf(Message message) { Post(std::move(message)); }

    // EventHost.
    void ChangeUserInterface(const std::string& mode) override { ChangeUserInterfaceTo(mode); }
    void ForbidUserInterfaceChange() override { uiChangeAllowed_ = false; }
    bool InstallDone() const override { return installDone_; }
    bool FinishRequested() const override { return finishRequested_; }
    const std::string& ModeName() const override { return modeName_; }
    void PostToEngine(Message message) override { PostToSelf(std::move(message)); }
    void ForwardToWindow(Message message) override { window_.Send(std::move(message), true); }
    const EngineServices& Services() const override { return services_; }
    const RunState& Run() const override { return run_; }

    RunState run_;
    EngineServices services_;
    CEventActions events_;

    std::shared_ptr<WorkerThread> taskThread_;
    int64_t taskThreadNumber_ = kNoTask;
    int64_t task_ = 0;
    int64_t pendingTask_ = kNoTask;  // fired its BEFORE event, not started yet
    bool skipPending_ = false;       // a skip came from that event
    int64_t skippedTask_ = kNoTask;  // completes without having run

    EngineWindowHost window_;
    std::string modeName_;

    bool finishRequested_ = false;
    bool uiChangeAllowed_ = true;
    bool installDone_ = false;
    bool installStarted_ = false;  // an install thread was started in this run
    bool cancelled_ = false;
};

}  // namespace kivora
