/*
 * Makes one folder as an install step: BackUp saves what stands at the location, and Perform, once
 * MayChange gives a token, clears away a non-folder, creates the folder tree and sets the mode.
 */
#include "install/FolderStep.h"

#include <optional>

#include "core/Log.h"
#include "core/Messages.h"
#include "core/PathResolver.h"
#include "platform/File.h"

namespace kivora {

bool CFolderStep::BackUp(CInstallTransaction& transaction) {
    CLog::Instance().Write("BACKUP: start backup of file " + action_.location);
    return transaction.SavePaths({action_.location}, CInstallTransaction::ChangeKind::kFolder) ||
           BackupFailed(transaction, action_.location);
}

StepStatus CFolderStep::Perform(CStepHost& host) {
    host.StartItem(IDS_ACTION_COPY, 1);
    CInstallTransaction::ChangeToken token = MayChange();
    if (!token) {
        return StepStatus::kStopped;
    }
    const std::optional<FileStatus> status = File::LinkStat(action_.location);
    // LinkStat does not follow links, so a link that points to a folder is removed too and a real
    // folder takes its place.
    if (status && status->type != FileType::kFolder) {
        File::Unlink(action_.location);
    }
    const bool made = CPathResolver::CreateFolderTree(action_.location);
    // Without a mode in the action the bits are left alone. A failed SetMode fails the step just
    // as a missing folder does.
    if (!made || (action_.mode && !File::SetMode(action_.location, *action_.mode))) {
        CLog::Instance().Write("ERROR: folder " + action_.location + " cannot be made");
        return Failed(ERROR_WRITEFILE, action_.location);
    }
    host.SetItemDone(1);
    return StepStatus::kDone;
}

}  // namespace kivora
