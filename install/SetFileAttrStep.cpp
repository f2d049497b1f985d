/*
 * Saves a copy of one file for undo and, in Perform, sets its attributes under a change token as a
 * single step.
 */
#include "install/SetFileAttrStep.h"

#include "core/Log.h"
#include "platform/FileAttributes.h"

namespace kivora {

int64_t CSetFileAttrStep::BackupCopyBytes() const {
    // Uses the same resolved path and change kind as BackUp, so the bytes counted here are for the
    // copy made there.
    return CInstallTransaction::CopyBytes(Resolved(action_.location),
                                          CInstallTransaction::ChangeKind::kInPlace);
}

bool CSetFileAttrStep::BackUp(CInstallTransaction& transaction) {
    CLog::Instance().Write("BACKUP: start backup of file " + action_.location);
    // BackupFailed runs only when saving fails, and its result then becomes the answer.
    return transaction.SavePaths({Resolved(action_.location)},
                                 CInstallTransaction::ChangeKind::kInPlace) ||
           BackupFailed(transaction, action_.location);
}

StepStatus CSetFileAttrStep::Perform(CStepHost& host) {
    host.StartItem(IDS_ACTION_SETFILEATTR, 1);
    CInstallTransaction::ChangeToken token = MayChange();
    if (!token) {
        return StepStatus::kStopped;
    }
    FileAttributes::Set(action_.location, action_.attributes);
    host.SetItemDone(1);
    return StepStatus::kDone;
}

}  // namespace kivora
