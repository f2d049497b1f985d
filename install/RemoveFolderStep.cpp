#include "install/RemoveFolderStep.h"

#include "core/Messages.h"
#include "platform/File.h"

namespace kivora {

StepStatus CRemoveFolderStep::Perform(CStepHost& host) {
    host.StartItem(IDS_ACTION_DELETE, 1);
    CInstallTransaction::ChangeToken token = MayChange();
    if (!token) {
        return StepStatus::kStopped;
    }
    File::RemoveFolder(action_.location);
    host.SetItemDone(1);
    return StepStatus::kDone;
}

}  // namespace kivora
