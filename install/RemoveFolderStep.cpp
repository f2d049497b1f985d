/*
 * Removes a folder after its mode has been recorded for the undo.
 */
#include "install/RemoveFolderStep.h"

#include "core/Log.h"
#include "core/Messages.h"
#include "platform/File.h"

namespace kivora {

bool CRemoveFolderStep::BackUp(CInstallTransaction& transaction) {
    CLog::Instance().Write("BACKUP: start backup of folder " + action_.location);
    return transaction.SavePaths({action_.location}, CInstallTransaction::ChangeKind::kFolder) ||
           BackupFailed(transaction, action_.location);
}

StepStatus CRemoveFolderStep::Perform(CStepHost& host) {
    host.StartItem(IDS_ACTION_DELETE, 1);
    CInstallTransaction::ChangeToken token = MayChange();
    if (!token) {
        return StepStatus::kStopped;
    }
    // The result is not looked at because a folder that still holds something may stay; the item
    // counts as done either way.
    File::RemoveFolder(action_.location);
    host.SetItemDone(1);
    return StepStatus::kDone;
}

}  // namespace kivora
