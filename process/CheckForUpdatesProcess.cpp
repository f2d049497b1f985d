/*
 * Runs the version check as a chain of messages to itself: InitInstance() posts the completion of
 * TASK_INIT, its handler posts COMMAND_STARTTASK, and StartTask() then creates the check thread
 * with this thread as owner. The answer comes back as TASKCOMPLETE_ID or ERROR_ID, which sets
 * exitCode_ and quits the loop. ExitInstance() ends a task that is still held and returns the
 * code.
 */
#include "process/CheckForUpdatesProcess.h"

#include <chrono>

#include "core/Settings.h"
#include "description/InstalledSections.h"
#include "transfer/CheckVersion.h"
#include "transfer/Internet.h"

namespace kivora {

using namespace std::chrono_literals;

bool CCheckForUpdatesProcess::InitInstance() {
    taskNumber_ = TASK_INIT;
    task_.reset();
    exitCode_ = -1;
    CInstalledSections::Instance().LoadSectionsFile(CInstalledSections::SectionsFilePath(run_));

    // The transfer facade is set up as the update engine sets it up.
    CInternet::Instance().Configure(TransferSetup::From(run_.settings, weak_from_this()));

    Post(TASKCOMPLETE_ID, TASK_INIT);
    return true;
}

int CCheckForUpdatesProcess::ExitInstance() {
    if (task_) {
        task_->Resume();
        task_->Quit();
        // The task uses the shared model and transfer facade: it must be gone
        // before the process tears them down.
        task_->WaitForever();
        task_.reset();
    }
    return exitCode_;
}

void CCheckForUpdatesProcess::OnMessage(const Message& message) {
    switch (message.id) {
        case ERROR_ID:
            exitCode_ = message.wParam == ERROR_NONEWVERSION ? 2 : -1;
            Quit();
            break;
        case TASKCOMPLETE_ID:
            OnTaskComplete(message.wParam);
            break;
        case COMMAND_ID:
            OnCommand(message);
            break;
        case QUESTIONANSWER_ID:
            if (task_) {
                task_->Post(message);
            }
            break;
        default:
            // QUESTION_ID included: nobody is there to answer.
            break;
    }
}

void CCheckForUpdatesProcess::OnTaskComplete(int64_t task) {
    // A task still held is waited for and released before the next step; at the TASK_INIT
    // completion posted by InitInstance() there is none yet.
    if (task_) {
        ForgetTask();
    }
    if (task == TASK_INIT) {
        Post(COMMAND_ID, COMMAND_STARTTASK, TASK_CHECKVERSION);
    } else if (task == TASK_CHECKVERSION) {
        exitCode_ = 1;
        Quit();
    }
}

void CCheckForUpdatesProcess::OnCommand(const Message& message) {
    switch (message.wParam) {
        case COMMAND_PAUSE:
            Suspend();
            break;
        case COMMAND_RESUME:
            Resume();
            break;
        case COMMAND_NEXTTASK:
            StartTask(taskNumber_ + 1);
            break;
        case COMMAND_STARTTASK:
            // Higher task numbers are ignored. A lower one merely becomes taskNumber_, from which
            // COMMAND_NEXTTASK counts on.
            if (message.lParam <= TASK_CHECKVERSION) {
                StartTask(message.lParam);
            }
            break;
        default:
            break;
    }
}

void CCheckForUpdatesProcess::StartTask(int64_t task) {
    taskNumber_ = task;
    if (task != TASK_CHECKVERSION) {
        return;
    }
    std::shared_ptr<CCheckVersion> thread = WorkerThread::Create<CCheckVersion>(run_);
    // Owner first, so that no report of the task is dropped.
    thread->SetOwner(weak_from_this());
    if (!thread->Start()) {
        Quit();
        return;
    }
    // Posted after Start(), because a thread that has not been started drops its messages.
    thread->Post(COMMAND_ID, COMMAND_START);
    task_ = std::move(thread);
}

void CCheckForUpdatesProcess::ForgetTask() {
    // Wait() returns true once the thread has ended. Otherwise 59 waits of 1000 ms hold this
    // thread for about 59 seconds, and the reference is then dropped even if the task still runs.
    for (int i = 0; i < kCompletionWaits; ++i) {
        if (task_->Wait(1000ms)) {
            break;
        }
    }
    task_.reset();
}

}  // namespace kivora
