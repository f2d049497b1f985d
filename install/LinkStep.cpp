/*
 * Puts a symbolic link in place in two phases. BackUp saves what stands at the location, then
 * Perform makes the link under a temporary name and renames it over the location. The change token
 * is taken before the first folder is created and lives until Perform returns, so a rollback that
 * begins meanwhile waits for the finished change.
 */
#include "install/LinkStep.h"

#include "core/Log.h"
#include "core/Messages.h"
#include "core/PathResolver.h"
#include "platform/File.h"

namespace kivora {
namespace {

constexpr unsigned kTemporaryAttempts = 16;

}  // namespace

bool CLinkStep::BackUp(CInstallTransaction& transaction) {
    CLog::Instance().Write("BACKUP: start backup of file " + action_.location);
    return transaction.SavePaths({action_.location}, CInstallTransaction::ChangeKind::kReplace) ||
           BackupFailed(transaction, action_.location);
}

StepStatus CLinkStep::Perform(CStepHost& host) {
    host.StartItem(IDS_ACTION_COPY, 1);
    CInstallTransaction::ChangeToken token = MayChange();
    if (!token) {
        return StepStatus::kStopped;
    }
    const std::string folder = CPathResolver::FolderPart(action_.location);
    if (!folder.empty() && !CPathResolver::CreateFolderTree(folder)) {
        return Failed(ERROR_WRITEFILE, action_.location);
    }
    // Each failed MakeLink moves on to the next name, attempts 0 to 15; after the last one the
    // step fails with the write error.
    for (unsigned attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        const std::string temporary = File::TemporaryName(action_.location, attempt);
        if (!File::MakeLink(action_.target, temporary)) {
            continue;  // the name is taken
        }
        // A failed rename ends the loop, as another temporary name would not change the location;
        // the temporary link is removed first so that none is left behind.
        if (!File::Rename(temporary, action_.location)) {
            File::Unlink(temporary);
            break;
        }
        host.SetItemDone(1);
        return StepStatus::kDone;
    }
    CLog::Instance().Write("ERROR: link " + action_.location + " cannot be made");
    return Failed(ERROR_WRITEFILE, action_.location);
}

}  // namespace kivora
