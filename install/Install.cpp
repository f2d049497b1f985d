/*
 * Runs the install as a chain of messages on one thread. COMMAND_START leads to the check for the
 * running application; after that StartSubStep begins the transaction if rollback is on and starts
 * files_, and each SUBTASKCOMPLETE_ID moves current_ on to ini_ and then registry_. The three
 * threads exist from InitInstance on but wait for SUBTASKSTART_ID, so they work one after the
 * other. The chain goes on only when a completion arrives, and Relay joins the separate step
 * counts into one total.
 */
#include "install/Install.h"

#include <cstdlib>

#include "core/Log.h"
#include "core/Messages.h"
#include "core/PathResolver.h"
#include "core/Settings.h"
#include "core/TaskControl.h"
#include "description/UpdateFile.h"
#include "install/InstallTransaction.h"
#include "install/ProcessControl.h"
#include "install/SelfUpdatePlacement.h"

namespace kivora {

bool CInstall::InitInstance() {
    CLog::Instance().Write("CInstall::InitInstance()");
    if (run_.model.selfUpdate) {
        // Before the sub-threads exist: a skipped self-update changes the model.
        CSelfUpdatePlacement::Prepare(run_);
    }
    currentName_.clear();
    files_ = WorkerThread::Create<CInstallFiles>(run_);
    ini_ = WorkerThread::Create<CInstallIni>(run_);
    registry_ = WorkerThread::Create<CInstallRegistry>(run_);
    // Counted before the threads start, so the total covers all three from the first report and
    // BeginTransaction finds the steps already built.
    files_->PrepareTotalSteps();
    ini_->PrepareTotalSteps();
    registry_->PrepareTotalSteps();
    for (int n = 0; n < 3; ++n) {
        SubThread(n).SetOwner(weak_from_this());
        SubThread(n).Start();
    }
    current_ = -1;
    lastCumulative_ = doneSteps_ = lastItemPercent_ = lastTotalPercent_ = 0;
    CInstallTransaction::Instance().Reset();
    return true;
}

int CInstall::ExitInstance() {
    CLog::Instance().Write("CInstall::ExitInstance()");
    // All three are told to quit before the first wait, so they wind down side by side.
    for (int n = 0; n < 3; ++n) {
        SubThread(n).Quit();
    }
    for (int n = 0; n < 3; ++n) {
        SubThread(n).WaitForever();
    }
    return 0;
}

WorkerThread& CInstall::SubThread(int n) const {
    if (n == 0)
        return *files_;
    if (n == 1)
        return *ini_;
    return *registry_;
}

int64_t CInstall::TotalSteps() const {
    return files_->TotalSteps() + ini_->TotalSteps() + registry_->TotalSteps();
}

void CInstall::OnMessage(const Message& message) {
    switch (message.id) {
        case COMMAND_ID:
            OnCommand(message.wParam);
            break;
        case QUESTIONANSWER_ID:
            if (message.wParam == QUESTION_CLOSEAPP) {
                OnCloseAnswer(message.lParam, message.text == ANSWER_UNATTENDED);
            } else {
                // The message goes to all three threads; CInstallItems hands it to a step only
                // while that step is waiting, so the others drop it.
                ForwardToSubThreads(message);
            }
            break;
        case SUBTASKPROGRESS_ID:
            Relay(SubTaskProgress::FromMessage(message));
            break;
        case SUBTASKCOMPLETE_ID:
            OnSubTaskComplete();
            break;
        case ERROR_ID:
            // The disk-space error carries the bytes needed.
            PostToOwner(ERROR_ID, message.wParam,
                        message.wParam == ERROR_NODISKSPACE ? message.lParam : 0, currentName_);
            break;
        case REGISTERRESULT_ID:
            PostToOwner(REGISTERRESULT_ID, message.wParam, 0, currentName_);
            break;
        case QUESTION_ID:
            PostToOwner(message);
            break;
        case CONTINUE_ID:
            ForwardToSubThreads(message);
            break;
        default:
            break;  // SETOWNER_ID: the owner is set with SetOwner()
    }
}

void CInstall::OnCommand(int64_t code) {
    if (!CTaskControl::Handle(*this, code) && code == COMMAND_START) {
        CheckApplication();
    }
}

void CInstall::CheckApplication() {
    const CSettings& settings = run_.settings;
    // Close mode 1 skips the check and goes straight to the first sub-step.
    if (run_.model.closeMode != 1 &&
        CProcessControl::IsApplicationRunning(settings.AppLocation())) {
        askedToClose_ = true;
        PostToOwner(QUESTION_ID, QUESTION_CLOSEAPP, 0, settings.AppName());
        return;
    }
    StartSubStep(0);
}

void CInstall::OnCloseAnswer(int64_t answer, bool unattended) {
    // Only the first answer after a question counts; a repeated one would start the sub-steps a
    // second time.
    if (!askedToClose_) {
        return;
    }
    askedToClose_ = false;
    const CSettings& settings = run_.settings;
    if (answer != ANSWER_YES) {
        PostToOwner(ERROR_ID, ERROR_CLOSEAPP, 0, settings.AppName());
        Quit();
        return;
    }
    if (run_.model.closeMode == 5 && unattended) {
        WaitForUserToClose();
        return;
    }
    if (run_.model.closeMode == 5) {
        // Going back through COMMAND_START means that the question is asked again if the
        // application is still running.
        Post(COMMAND_ID, COMMAND_START);  // the user closes it and confirms: look again
        return;
    }
    if (CProcessControl::CloseApplication(settings.AppName(), settings.AppLocation())) {
        StartSubStep(0);
        return;
    }
    PostToOwner(ERROR_ID, ERROR_CLOSEAPP, 0, settings.AppName());
    Quit();
}

// Nobody can be asked to confirm, so the check repeats by itself for as long
// as the count-down would run.
void CInstall::WaitForUserToClose() {
    const CSettings& settings = run_.settings;
    const int seconds = CProcessControl::CountdownSeconds();
    CLog& log = CLog::Instance();
    log.Write("CInstall - waiting for the user to close " + settings.AppName() + " (at most " +
              std::to_string(seconds) + " s)");
    bool running = true;
    // With seconds at 30 it looks up to 30 times, one CountdownPeriod apart. At 0 it does not look
    // at all, and the application counts as still running.
    for (int i = 0; i < seconds && running; ++i) {
        // A quit during the wait ends it with no error posted and no sub-step started.
        if (!WaitUnlessQuit(CProcessControl::CountdownPeriod())) {
            log.Write("CInstall - stopped while waiting for " + settings.AppName());
            return;
        }
        running = CProcessControl::IsApplicationRunning(settings.AppLocation());
    }
    log.Write("CInstall - " + settings.AppName() + (running ? " is still running" : " was closed"));
    if (running) {
        PostToOwner(ERROR_ID, ERROR_CLOSEAPP, 0, settings.AppName());
        Quit();
    } else {
        StartSubStep(0);
    }
}

void CInstall::StartSubStep(int n) {
    current_ = n;
    // The transaction is begun only ahead of the files; the INI and registry sub-steps run within
    // the same one.
    if (n == 0 && run_.model.enableRollback && !BeginTransaction()) {
        return;  // reported; the task waits to be ended
    }
    SubThread(n).Post(SUBTASKSTART_ID);
}

// Before the first change: the rollback area is made ready and must hold the
// backups the steps will copy.
bool CInstall::BeginTransaction() {
    // These calls read the sub-threads' step lists from this thread, which relies on the lists
    // being built before Start and not walked until SUBTASKSTART_ID.
    const int64_t copyBytes = files_->BackupCopyBytes() + ini_->BackupCopyBytes();
    CSpaceNeeds newFiles;
    files_->AddNewFiles(newFiles);
    CInstallTransaction& transaction = CInstallTransaction::Instance();
    if (transaction.Begin(copyBytes, run_, std::move(newFiles))) {
        return true;
    }
    const int64_t kind = transaction.ErrorKind();
    PostToOwner(ERROR_ID, kind, kind == ERROR_NODISKSPACE ? transaction.NeededBytes() : 0,
                run_.paths.RollbackFolder());
    return false;
}

void CInstall::OnSubTaskComplete() {
    if (current_ < 0) {
        return;
    }
    // The finished thread is told to quit but not waited for; ExitInstance does the waiting.
    SubThread(current_).Quit();
    if (++current_ > 2) {
        // Done before TASKCOMPLETE_ID goes out, so the owner hears of the completion only after
        // the transaction is marked.
        CInstallTransaction::Instance().MarkInstalled();
        // Sent outright, because steps that reported less than they had counted would leave the
        // percentages short.
        PostToOwner(FILEPROGRESS_ID, 100, 0, currentName_);
        PostToOwner(TOTALPROGRESS_ID, 100, 0);
        PostToOwner(TASKCOMPLETE_ID, TASK_INSTALL, 0);
        Quit();
        return;
    }
    StartSubStep(current_);
}

void CInstall::Relay(const SubTaskProgress& record) {
    const int64_t total = TotalSteps();
    currentName_ = record.itemName;
    // Each sub-thread counts from its own start, so the difference turns negative at a change of
    // thread: after 5, a first report of 0 gives -5, adds nothing and becomes the new base, and
    // the next report of 1 adds 1.
    const int64_t delta = record.cumulative - lastCumulative_;
    if (delta > 0) {
        doneSteps_ += delta;
    }
    lastCumulative_ = record.cumulative;
    const int64_t itemPercent =
        record.itemSteps == 0 ? 0 : record.itemDone * 100 / record.itemSteps;
    // Rounded down: 7 of 40 steps give 17. An update without steps stays at 0 until the final 100,
    // which also avoids a division by zero.
    const int64_t totalPercent = total == 0 ? 0 : doneSteps_ * 100 / total;
    // Percentages are posted only when they change, so a long run of small progress reports does
    // not flood the owner.
    if (itemPercent != lastItemPercent_) {
        lastItemPercent_ = itemPercent;
        PostToOwner(FILEPROGRESS_ID, itemPercent, 0, currentName_);
    }
    if (totalPercent != lastTotalPercent_) {
        lastTotalPercent_ = totalPercent;
        PostToOwner(TOTALPROGRESS_ID, totalPercent, 0);
    }
}

void CInstall::ForwardToSubThreads(const Message& message) {
    for (int n = 0; n < 3; ++n) {
        SubThread(n).Post(message);
    }
}

}  // namespace kivora
