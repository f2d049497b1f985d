/*
 * Walks a list of steps one at a time, driven by messages. NextStep moves index_ on and either
 * starts a backup in a worker, whose BACKUPCOMPLETE_ID leads to Perform, or performs the step at
 * once; Handle then decides from the status whether to go on, wait or stop. backingUp_, waiting_
 * and stopped_ hold the state of the walk, and NextStep does nothing while one of them is set.
 * Derived classes supply the list through MakeSteps.
 */
#include "install/InstallItems.h"

#include "core/Log.h"
#include "core/Messages.h"
#include "description/UpdateFile.h"
#include "install/BackUp.h"
#include "install/InstallTexts.h"

namespace kivora {

CInstallItems::CInstallItems(RunState run, std::string className, int64_t subTask)
    : run_(run), className_(std::move(className)), subTask_(subTask) {}

// A step with Steps() 10 and BackupSteps() 2 counts 12 with rollback on and 10 without. CInstall
// calls this before the thread starts, and prepared_ then keeps InitInstance from building the
// list again.
void CInstallItems::PrepareTotalSteps() {
    entries_ = MakeSteps();
    const bool backups = run_.model.enableRollback;
    int64_t total = 0;
    for (const Entry& entry : entries_) {
        total += entry.step->Steps() +
                 (backups && entry.step->NeedsBackup() ? entry.step->BackupSteps() : 0);
    }
    totalSteps_.store(total);
    prepared_.store(true);
}

int64_t CInstallItems::BackupCopyBytes() const {
    int64_t bytes = 0;
    for (const Entry& entry : entries_) {
        bytes += entry.step->NeedsBackup() ? entry.step->BackupCopyBytes() : 0;
    }
    return bytes;
}

void CInstallItems::AddNewFiles(CSpaceNeeds& needs) const {
    for (const Entry& entry : entries_) {
        entry.step->AddNewFiles(needs);
    }
}

bool CInstallItems::InitInstance() {
    CLog::Instance().Write(className_ + "::InitInstance()");
    if (!prepared_.load()) {
        PrepareTotalSteps();
    }
    return true;
}

int CInstallItems::ExitInstance() {
    CLog::Instance().Write(className_ + "::ExitInstance()");
    // The worker may still be busy with a step, so it is ended before the list is cleared.
    if (backupWorker_) {
        backupWorker_->Quit();
        backupWorker_->WaitForever();
    }
    entries_.clear();  // ends the steps' workers on this thread
    return 0;
}

void CInstallItems::OnMessage(const Message& message) {
    switch (message.id) {
        case SUBTASKSTART_ID:
            index_ = -1;
            stopped_ = false;
            NextStep();
            return;
        case SUBTASKNEXT_ID:
            NextStep();
            return;
        case BACKUPPROGRESS_ID:
            if (backingUp_) {
                SetItemDone(message.wParam);
            }
            return;
        case BACKUPCOMPLETE_ID:
            if (backingUp_) {
                backingUp_ = false;
                // Fills the item up to its full count, so the cumulative figure matches what
                // PrepareTotalSteps counted even if the worker reported less.
                SetItemDone(progress_.itemSteps);
                Handle(Current().Perform(*this));
            }
            return;
        case ERROR_ID:
            // Only an error during a backup ends the walk here; at other times the message goes to
            // the waiting step.
            if (backingUp_) {
                backingUp_ = false;
                stopped_ = true;
                PostToOwner(message);  // the change is not made
                return;
            }
            break;
        default:
            break;
    }
    if (waiting_ && !stopped_) {
        Handle(Current().OnMessage(*this, message));
    }
}

void CInstallItems::NextStep() {
    if (stopped_ || waiting_ || backingUp_) {
        return;
    }
    if (++index_ >= static_cast<int>(entries_.size())) {
        PostToOwner(SUBTASKCOMPLETE_ID, subTask_, 0);
        return;
    }
    if (run_.model.enableRollback && Current().NeedsBackup()) {
        StartBackup();
    } else {
        Handle(Current().Perform(*this));
    }
}

void CInstallItems::StartBackup() {
    StartItem(IDS_ACTION_BACKUP, Current().BackupSteps());
    backingUp_ = true;
    auto worker = WorkerThread::Create<CBackUp>();
    worker->SetOwner(weak_from_this());
    worker->Start();
    if (backupWorker_) {
        backupWorker_->WaitForever();  // it ended after its report
    }
    backupWorker_ = worker;
    // The worker is handed the shared pointer, not a bare reference. Until it reports, this thread
    // passes the step no messages, because waiting_ is false during a backup.
    worker->BackUp(entries_[static_cast<size_t>(index_)].step);
}

void CInstallItems::Handle(StepStatus status) {
    waiting_ = status == StepStatus::kWaiting;
    switch (status) {
        case StepStatus::kDone:
            // Posted rather than called, so a long list does not nest calls and queued messages
            // get their turn between steps.
            Post(SUBTASKNEXT_ID);
            break;
        case StepStatus::kWaiting:
            break;
        case StepStatus::kFailed:
            // No SUBTASKCOMPLETE_ID follows a stop, so CInstall does not start the next
            // sub-thread.
            stopped_ = true;
            PostToOwner(ERROR_ID, Current().ErrorKind(), 0, Current().ErrorText());
            break;
        case StepStatus::kStopped:
            stopped_ = true;
            CLog::Instance().Write(className_ + ": stopped, the install is being rolled back");
            break;
    }
}

void CInstallItems::StartItem(TextId text, int64_t steps) {
    progress_.itemName = InstallText(text, entries_[static_cast<size_t>(index_)].name);
    progress_.itemSteps = steps;
    progress_.itemDone = 0;
    Report();
}

void CInstallItems::SetItemDone(int64_t done) {
    // done counts from the start of the item, not from the last report: going from 3 to 5 adds 2
    // to the cumulative figure.
    progress_.cumulative += done - progress_.itemDone;
    progress_.itemDone = done;
    Report();
}

void CInstallItems::RenameItem(const std::string& name) {
    progress_.itemName = name;
    Report();
}

void CInstallItems::Report() {
    PostToOwner(progress_.ToMessage());
}

}  // namespace kivora
