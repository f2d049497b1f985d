#include "process/UpdateProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/Log.h"
#include "core/Messages.h"
#include "core/RunInfo.h"
#include "core/Settings.h"
#include "description/EventTable.h"
#include "description/InstalledSections.h"
#include "description/UpdateFile.h"

namespace kivora {
namespace {

using namespace std::chrono_literals;

// Engine-internal: runs the next queued piece of work of a window living on
// the engine thread. Never leaves the engine's own queue.
constexpr uint32_t kWindowWorkId = 0x80f0;
// Engine-internal: starts the task in wParam, posted after its BEFORE event so
// that the commands the event's actions posted are handled first.
constexpr uint32_t kStartTaskId = 0x80f1;
constexpr int kNoEvent = -1;

constexpr int kCompletionWaits = 59;
constexpr size_t kMaxSelectedSections = 1024;

std::string TaskLogName(int64_t task) {
    switch (task) {
        case TASK_INIT:
            return "TASK_INIT";
        case TASK_CHECKVERSION:
            return "TASK_CHECKVERSION";
        case TASK_HTMLMESSAGE:
            return "TASK_HTMLMESSAGE";
        case TASK_AGREEMENT:
            return "TASK_LICENSE";
        case TASK_SELECTSECTIONS:
            return "TASK_SELECTUPDATE";
        case TASK_DOWNLOAD:
            return "TASK_DOWNLOAD";
        case TASK_INSTALL:
            return "TASK_INSTALL";
        case TASK_ROLLBACK:
            return "TASK_ROLLBACK";
        default:
            return "TASK_NONE";
    }
}

// The log label of a mode name; empty for a name that is not a mode.
std::string ModeLabel(const std::string& mode) {
    if (mode == "full") {
        return "FULL MODE";
    }
    if (mode == "silent" || mode == "verysilent") {
        return "SILENT MODE";
    }
    if (mode == "hidden") {
        return "HIDDEN MODE";
    }
    return {};
}

}  // namespace

CUpdateProcess::CUpdateProcess(RunState run) : CUpdateProcess(run, EngineServices::Default()) {}

CUpdateProcess::CUpdateProcess(RunState run, EngineServices services)
    : run_(run),
      services_(std::move(services)),
      events_(*this),
      window_([this] { return Post(kWindowWorkId); }) {}

CUpdateProcess::~CUpdateProcess() = default;

void CUpdateProcess::Log(const std::string& line) const {
    CLog::Instance().Write(line);
}

bool CUpdateProcess::InitInstance() {
    if (services_.loadInstalledSections) {
        services_.loadInstalledSections(CInstalledSections::SectionsFilePath(run_));
    }
    if (services_.configureTransfer) {
        services_.configureTransfer(TransferSetup::From(run_.settings, weak_from_this()));
    }
    PostToSelf(Message{TASKCOMPLETE_ID, TASK_INIT, 0, {}, {}});
    return true;
}

void CUpdateProcess::OnMessage(const Message& message) {
    switch (message.id) {
        case ERROR_ID:
            OnError(message);
            break;
        case TASKCOMPLETE_ID:
            OnTaskComplete(message);
            break;
        case REFRESH_ID:
        case FILEPROGRESS_ID:
        case TOTALPROGRESS_ID:
        case BYTEPROGRESS_ID:
            window_.Send(message, true);
            break;
        case COMMAND_ID:
            OnCommand(message);
            break;
        case ABOUT_ID:
            OnAbout();
            break;
        case REGISTERRESULT_ID:
            OnRegisterResult(message);
            break;
        case CONTINUE_ID:
            ForwardToTask(message);
            break;
        case QUESTION_ID:
            OnQuestion(message);
            break;
        case QUESTIONANSWER_ID:
            OnQuestionAnswer(message);
            break;
        case CHANGEMODE_ID:
            OnChangeMode(message);
            break;
        case kWindowWorkId:
            window_.RunQueuedWork();
            break;
        case kStartTaskId:
            OnStartTask(message.wParam);
            break;
        default:
            break;
    }
}

int CUpdateProcess::ExitInstance() {
    window_.Destroy();
    pendingTask_ = kNoTask;
    // The task uses the log and the shared model: it ends before the process
    // tears them down.
    EndTaskThread();
    if (finishRequested_ && task_ != TASK_ROLLBACK) {
        Fire(EVENT_ONCLOSE);
        window_.Destroy();  // a close action there makes a hidden window
    }
    if (installDone_ && services_.finishUpdate) {
        services_.finishUpdate(run_);
    }
    return 0;
}

// ---- Reports of the task threads ----

void CUpdateProcess::OnError(const Message& message) {
    Log(ErrorLogText(message.wParam, message.text));
    if (message.wParam == ERROR_NONEWVERSION) {
        Fire(EVENT_ONNONEWVERSION);
    }
    window_.Send(message, true);
}

void CUpdateProcess::OnTaskComplete(const Message& message) {
    const int64_t task = message.wParam;
    if (cancelled_ && task != TASK_ROLLBACK) {
        return;
    }
    if (taskThread_ && taskThreadNumber_ == task) {
        WaitForCompletedTask();
    }
    const bool skipped = skippedTask_ == task;
    skippedTask_ = kNoTask;
    switch (task) {
        case TASK_INIT:
            Log("task ready: TASK_INIT");
            // The first window never falls back to the hidden one: that would
            // accept the agreement and answer every question for a user who
            // asked to be shown them.
            ChangeUserInterfaceTo(run_.settings.RunMode(), false);
            if (!window_.HasWindow()) {
                // Nobody could ever send the next command: end instead of waiting.
                const std::string line = "no user interface for mode \"" + run_.settings.RunMode() +
                                         "\", update process ends";
                Log(line);
                std::fprintf(stderr, "%s\n", line.c_str());
                Quit();
            }
            break;
        case TASK_CHECKVERSION:
            Log("task ready: TASK_CHECKVERSION");
            Fire(EVENT_ONNEWVERSION);
            break;
        case TASK_HTMLMESSAGE:
            Log("task ready: TASK_HTMLMESSAGE");
            Fire(EVENT_AFTERHTMLMESSAGE);
            StartTask(kNextTask);
            break;
        case TASK_AGREEMENT:
            Log("task ready: TASK_LICENSE");
            Fire(EVENT_AFTERLICENSE);
            StartTask(kNextTask);
            break;
        case TASK_SELECTSECTIONS:
            ApplySectionSelection();
            Log("task ready: TASK_SELECTUPDATE");
            Fire(EVENT_AFTERSELECTSECTIONS);
            StartTask(kNextTask);
            break;
        case TASK_DOWNLOAD:
            Log("task ready: TASK_DOWNLOAD");
            Fire(EVENT_AFTERDOWNLOAD);
            break;
        case TASK_INSTALL:
            Log("task ready: TASK_INSTALL");
            installDone_ = !skipped;
            Fire(EVENT_AFTERINSTALL);
            break;
        case TASK_ROLLBACK:
            Log("task ready: TASK_ROLLBACK");
            installDone_ = false;
            Fire(EVENT_AFTERROLLBACK);
            break;
        default:
            break;
    }
    window_.Send(message, true);
}

void CUpdateProcess::OnRegisterResult(const Message& message) {
    if (message.wParam == 0) {
        Log("WARNING: file " + message.text + " not registered");
    }
    window_.Send(message, true);
}

void CUpdateProcess::OnQuestion(const Message& message) {
    Log("QUESTION_ID: " + std::to_string(message.wParam));
    window_.Send(message, true);
}

void CUpdateProcess::OnQuestionAnswer(const Message& message) {
    Log("QUESTIONANSWER_ID: question: " + std::to_string(message.wParam) +
        " -> answer: " + std::to_string(message.lParam));
    ForwardToTask(message);
}

// ---- Commands ----

void CUpdateProcess::OnCommand(const Message& message) {
    const std::string prefix = "CUpdateProcess::OnThreadMessage -> ";
    Log(prefix + "wParam = " + std::to_string(message.wParam) +
        "; lParam = " + std::to_string(message.lParam));
    switch (message.wParam) {
        case COMMAND_PAUSE:
            Log(prefix + "pause update process");
            // The engine itself keeps serving the window (which sends the
            // resume); the work that pauses is the running task's.
            if (taskThread_) {
                taskThread_->Suspend();
            }
            break;
        case COMMAND_RESUME:
            Log(prefix + "resume update process");
            if (taskThread_) {
                taskThread_->Resume();
            }
            break;
        case COMMAND_NEXTTASK:
            Log(prefix + "start next task");
            StartTask(kNextTask);
            break;
        case COMMAND_SKIPNEXTTASK:
            Log(prefix + "skip next task");
            if (pendingTask_ != kNoTask) {
                skipPending_ = true;  // from its BEFORE event: the task about to start
            } else {
                ++task_;
            }
            break;
        case COMMAND_FINISH:
            Log(prefix + "finish update process");
            finishRequested_ = true;
            Quit();
            break;
        case COMMAND_CANCEL:
            Log(prefix + "cancel update process");
            OnCancel();
            break;
        case COMMAND_STARTTASK:
            Log(prefix + "start specific task");
            if (task_ < message.lParam) {
                StartTask(message.lParam);
            }
            break;
        default:
            break;
    }
}

void CUpdateProcess::OnCancel() {
    cancelled_ = true;
    if (task_ == TASK_ROLLBACK) {
        // Stopping a rollback half-way would leave the application half
        // restored; it runs to its end and the window then finishes.
        return;
    }
    pendingTask_ = kNoTask;
    const bool ended = EndTaskThread();
    if (task_ < TASK_INSTALL || !installStarted_) {
        Quit();  // nothing was changed that a rollback would undo
    } else if (!ended) {
        // Rolling back while the install still changes files would leave
        // neither version; the rollback is not started.
        Log("TASK_ROLLBACK not started: TASK_INSTALL still runs");
        Quit();
    } else {
        StartTask(TASK_ROLLBACK);
    }
}

void CUpdateProcess::OnAbout() {
    if (taskThread_) {
        taskThread_->Suspend();
    }
    Log("ABOUT: user wants to see about dialog");
    if (services_.showAbout) {
        services_.showAbout();
    }
    Log("ABOUT: user closed about dialog");
    if (taskThread_) {
        taskThread_->Resume();
    }
}

// ---- Tasks ----

void CUpdateProcess::StartTask(int64_t task) {
    if (cancelled_ && task != TASK_ROLLBACK) {
        return;
    }
    task_ = task == kNextTask ? task_ + 1 : task;
    if (cancelled_ && task_ != TASK_ROLLBACK) {
        return;
    }
    pendingTask_ = kNoTask;  // a start still waiting for its event is superseded
    if (!EndTaskThread()) {
        Log(TaskLogName(task_) + " not started: " + TaskLogName(taskThreadNumber_) + " still runs");
        Quit();
        return;
    }
    Log("starting task: " + TaskLogName(task_));
    const CUpdateFile& update = run_.model;
    switch (task_) {
        case TASK_CHECKVERSION:
            BeginTask(TASK_CHECKVERSION, kNoEvent);
            break;
        case TASK_HTMLMESSAGE:
            StartUserInterfaceTask(task_, !update.pageAddress.empty(), EVENT_BEFOREHTMLMESSAGE);
            break;
        case TASK_AGREEMENT:
            StartUserInterfaceTask(task_, !update.agreementText.empty(), EVENT_BEFORELICENSE);
            break;
        case 4:  // no task: on to the section selection
            PostToSelf(Message{COMMAND_ID, COMMAND_NEXTTASK, 0, {}, {}});
            break;
        case TASK_SELECTSECTIONS:
            StartUserInterfaceTask(task_, update.SectionCount() > 0, EVENT_BEFORESELECTSECTIONS);
            break;
        case TASK_DOWNLOAD:
            BeginTask(TASK_DOWNLOAD, EVENT_BEFOREDOWNLOAD);
            break;
        case TASK_INSTALL:
            BeginTask(TASK_INSTALL, EVENT_BEFOREINSTALL);
            break;
        case TASK_ROLLBACK:
            installDone_ = false;
            BeginTask(TASK_ROLLBACK, EVENT_BEFOREROLLBACK);
            break;
        default:
            break;
    }
}

void CUpdateProcess::StartUserInterfaceTask(int64_t task, bool hasContent, int beforeEvent) {
    if (hasContent) {
        BeginTask(task, beforeEvent);
    } else {
        PostToSelf(Message{TASKCOMPLETE_ID, task, 0, {}, {}});
    }
}

void CUpdateProcess::BeginTask(int64_t task, int beforeEvent) {
    pendingTask_ = task;
    skipPending_ = false;
    if (beforeEvent != kNoEvent) {
        Fire(beforeEvent);
    }
    PostToSelf(Message{kStartTaskId, task, 0, {}, {}});
}

void CUpdateProcess::OnStartTask(int64_t task) {
    if (pendingTask_ != task) {
        return;  // cancelled, or another start came first
    }
    pendingTask_ = kNoTask;
    if (skipPending_) {
        // Completes at once without running, like a page with nothing to show.
        Log("task skipped: " + TaskLogName(task));
        skippedTask_ = task;
        PostToSelf(Message{TASKCOMPLETE_ID, task, 0, {}, {}});
        return;
    }
    window_.Send(Message{TASKSTARTED_ID, task, 0, {}, {}}, true);
    switch (task) {
        case TASK_HTMLMESSAGE:
        case TASK_AGREEMENT:
        case TASK_SELECTSECTIONS:
            break;  // the window shows the page and completes the task
        case TASK_ROLLBACK:
            if (!run_.model.enableRollback || finishRequested_) {
                PostToSelf(Message{TOTALPROGRESS_ID, 100, 0, {}, {}});
                PostToSelf(Message{TASKCOMPLETE_ID, TASK_ROLLBACK, 0, {}, {}});
            } else {
                StartTaskThread(TASK_ROLLBACK);
            }
            break;
        default:
            StartTaskThread(task);
            break;
    }
}

void CUpdateProcess::StartTaskThread(int64_t task) {
    std::shared_ptr<WorkerThread> thread = services_.tasks.Create(task, run_);
    if (thread) {
        // Owner first, so that no report of the new thread is dropped.
        thread->SetOwner(weak_from_this());
    }
    if (!thread || !thread->Start()) {
        Log("cannot start the thread of " + TaskLogName(task));
        Quit();
        return;
    }
    thread->Post(COMMAND_ID, COMMAND_START);
    taskThread_ = std::move(thread);
    taskThreadNumber_ = task;
    installStarted_ = installStarted_ || task == TASK_INSTALL;
}

void CUpdateProcess::WaitForCompletedTask() {
    for (int i = 0; i < kCompletionWaits; ++i) {
        Log("CUpdateProcess::OnTaskComplete - Waiting...");
        if (taskThread_->Wait(1000ms)) {
            taskThread_.reset();
            return;
        }
    }
    // Still recorded: the next start ends it before anything runs beside it.
}

bool CUpdateProcess::EndTaskThread() {
    if (!taskThread_) {
        return true;
    }
    const std::shared_ptr<WorkerThread> thread = std::move(taskThread_);
    taskThread_.reset();
    if (thread->HasEnded()) {
        return true;
    }
    const std::string name = TaskLogName(taskThreadNumber_);
    Log("CUpdateProcess - ending " + name);
    thread->Resume();  // a paused task must see the cancel
    thread->Post(COMMAND_ID, COMMAND_CANCEL);
    // The quit also ends a wait inside a handler (a program the task runs).
    thread->Quit();
    if (thread->Wait(services_.taskEndBound)) {
        return true;
    }
    Log("CUpdateProcess - " + name + " did not end in time and is left running");
    return false;
}

void CUpdateProcess::ApplySectionSelection() {
    CUpdateFile& update = run_.model;
    if (update.SectionCount() == 0) {
        return;
    }
    Log("CHECKING FOR SELECTED SECTIONS BY USER");
    std::vector<std::string> selected;
    for (int i = 0; i < update.SectionCount() && selected.size() < kMaxSelectedSections; ++i) {
        if (update.Section(i)->selected) {
            selected.push_back(update.Section(i)->name);
            Log("  * " + selected.back());
        }
    }
    for (int i = 0; i < update.FileCount(); ++i) {
        CFileData* file = update.File(i);
        file->needsUpdate = file->section.empty() || std::find(selected.begin(), selected.end(),
                                                               file->section) != selected.end();
    }
    Log("NEW VERSIONS FOR SELECTED SECTIONS");
    for (const std::string& name : selected) {
        for (int i = 0; i < update.SectionCount(); ++i) {
            const CSectionData& section = *update.Section(i);
            if (section.name != name) {
                continue;
            }
            if (services_.recordInstalledSection) {
                services_.recordInstalledSection(section.name, section.version);
            }
            Log("  * " + section.name + " -> " + section.version);
        }
    }
}

// ---- User interface ----

void CUpdateProcess::OnChangeMode(const Message& message) {
    if (ChangeUserInterfaceTo(message.text)) {
        // The new window catches up with the update.
        window_.ReplayLast();
    }
}

bool CUpdateProcess::ChangeUserInterfaceTo(const std::string& mode, bool fallBackToHidden) {
    if (!uiChangeAllowed_) {
        Log("CHANGING OF USER INTERFACE NOT ALLOWED");
        return false;
    }
    Log("START CHANGING USER INTERFACE");
    Log("  destroy existing user interface");
    const std::string label = ModeLabel(mode);
    bool created = false;
    if (!label.empty() && services_.windows.count(mode) == 0) {
        // A mode this build has no window for is treated like an unknown
        // name: the current window stays.
        Log("  user interface not available: " + mode);
    } else if (!label.empty()) {
        window_.Destroy();
        Log("  create new user interface: " + label);
        created = CreateWindow(mode);
        if (!created && mode != "hidden" && fallBackToHidden) {
            // The update is under way and needs a window to decide its end.
            Log("  create new user interface: HIDDEN MODE");
            created = CreateWindow("hidden");
        }
    }
    Log("END CHANGING USER INTERFACE");
    return created;
}

bool CUpdateProcess::CreateWindow(const std::string& mode) {
    auto factory = services_.windows.find(mode);
    if (factory == services_.windows.end()) {
        return false;
    }
    ModeWindowContext context;
    context.engine = weak_from_this();
    context.task = task_;
    context.modeName = mode;
    if (!window_.Create(factory->second, std::move(context))) {
        return false;
    }
    modeName_ = mode;
    CRunInfo::Instance().SetWindowMode(mode);
    return true;
}

void CUpdateProcess::ForwardToTask(const Message& message) {
    if (taskThread_) {
        taskThread_->Post(message);
    }
}

}  // namespace kivora
