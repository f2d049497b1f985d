/*
 * Writes one INI value as an install step that reports a failure but still ends as done.
 */
#include "install/IniStep.h"

#include "core/Log.h"
#include "core/Messages.h"
#include "core/PathResolver.h"
#include "platform/IniFile.h"

namespace kivora {

// Must use the same path and change kind as BackUp, because the rollback space is worked out from
// this figure before the backup is made.
int64_t CIniStep::BackupCopyBytes() const {
    return CInstallTransaction::CopyBytes(Resolved(item_.location),
                                          CInstallTransaction::ChangeKind::kReplace);
}

bool CIniStep::BackUp(CInstallTransaction& transaction) {
    CLog::Instance().Write("BACKUP: start backup of file " + item_.location);
    return transaction.SavePaths({Resolved(item_.location)},
                                 CInstallTransaction::ChangeKind::kReplace) ||
           BackupFailed(transaction, item_.location);
}

StepStatus CIniStep::Perform(CStepHost& host) {
    host.StartItem(IDS_ACTION_INI, 1);
    CInstallTransaction::ChangeToken token = MayChange();
    if (!token) {
        return StepStatus::kStopped;
    }
    const std::string folder = CPathResolver::FolderPart(item_.location);
    const bool folderOk =
        folder == item_.location || folder.empty() || CPathResolver::CreateFolderTree(folder);
    if (!folderOk || !IniFile::WriteString(item_.location, item_.group, item_.key, item_.value)) {
        // CInstall replaces the text of an ERROR_ID with the item name of the last progress
        // report, so the file name has to go out as a progress report before the error does.
        host.RenameItem(CPathResolver::LastPart(item_.location));
        host.Thread().PostToOwner(ERROR_ID, ERROR_WRITEFILE, 0, item_.location);
    }
    // Counted after a failure too, so the total can still reach 100 percent.
    host.SetItemDone(1);
    return StepStatus::kDone;
}

}  // namespace kivora
