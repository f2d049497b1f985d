/*
 * Carries out one copy action as an install step. The constructor measures source and target once,
 * for the progress weights. BackUp() saves the target, and Perform() hands the copy to a CCopyFile
 * worker and returns kWaiting. The worker's messages then come in through OnMessage(), which ends
 * the step. KeepsTarget() decides in each phase whether the target will be left alone.
 */
#include "install/CopyStep.h"

#include "core/Log.h"
#include "core/Messages.h"
#include "core/TransferWeight.h"
#include "platform/File.h"

namespace kivora {

CCopyStep::CCopyStep(FileAction action)
    : action_(std::move(action)),
      steps_(TransferWeight(PathSize(action_.oldLocation))),
      backupSteps_(TransferWeight(PathSize(action_.newLocation))) {}

CCopyStep::~CCopyStep() {
    if (worker_) {
        // The worker is told to quit and waited for, so its thread does not outlive the step.
        worker_->Quit();
        worker_->WaitForever();
    }
}

bool CCopyStep::KeepsTarget() const {
    return !action_.overwrite && File::LinkStat(action_.newLocation).has_value();
}

int64_t CCopyStep::BackupCopyBytes() const {
    return KeepsTarget() ? 0
                         : CInstallTransaction::CopyBytes(
                               action_.newLocation, CInstallTransaction::ChangeKind::kReplace);
}

void CCopyStep::AddNewFiles(CSpaceNeeds& needs) const {
    if (!KeepsTarget()) {
        needs.AddFile(action_.newLocation, PathSize(action_.oldLocation));
    }
}

bool CCopyStep::BackUp(CInstallTransaction& transaction) {
    CLog::Instance().Write("BACKUP: start backup of file " + action_.newLocation);
    // Evaluated left to right: a kept target needs no backup, and BackupFailed() is reached only
    // when SavePaths() fails.
    return KeepsTarget() ||
           transaction.SavePaths({action_.newLocation},
                                 CInstallTransaction::ChangeKind::kReplace) ||
           BackupFailed(transaction, action_.newLocation);
}

StepStatus CCopyStep::Perform(CStepHost& host) {
    host.StartItem(IDS_ACTION_COPY, steps_);
    // Noted before the worker starts: after the copy, a newly made target would look like a kept
    // one when overwrite is false, and its mode would not be set.
    keptTarget_ = KeepsTarget();
    CInstallTransaction::ChangeToken token = MayChange();
    if (!token) {
        return StepStatus::kStopped;
    }
    worker_ = WorkerThread::Create<CCopyFile>();
    // The owner must be set before StartCopy(), which may already post a report. The weak pointer
    // does not keep the host's thread object alive.
    worker_->SetOwner(host.Thread().weak_from_this());
    worker_->Start();
    worker_->StartCopy(action_.oldLocation, action_.newLocation, !action_.overwrite,
                       FileCopier::ModeRule::kWritable, std::move(token));
    return StepStatus::kWaiting;
}

StepStatus CCopyStep::OnMessage(CStepHost& host, const Message& message) {
    switch (message.id) {
        case TRANSFERPROGRESS_ID:
            host.SetItemDone(message.wParam);
            return StepStatus::kWaiting;
        case STEP_ID:
            // The new file took the source's bits; a mode the description
            // names replaces them (an executable that must stay one).
            if (action_.mode && !keptTarget_ &&
                !File::SetMode(action_.newLocation, *action_.mode)) {
                return Failed(ERROR_WRITEFILE, action_.newLocation);
            }
            host.SetItemDone(steps_);
            return StepStatus::kDone;
        case ERROR_ID:
            return Failed(message.wParam, message.text);
        default:
            return StepStatus::kWaiting;
    }
}

}  // namespace kivora
