/*
 * Carries out the run action in one step: checks that a program exists, obtains a change token,
 * launches and then counts the step as done.
 */
#include "install/RunStep.h"

#include "core/Messages.h"
#include "core/PathResolver.h"
#include "core/Settings.h"
#include "platform/File.h"
#include "platform/ProcessLauncher.h"

namespace kivora {

StepStatus CRunStep::Perform(CStepHost& host) {
    host.StartItem(IDS_ACTION_RUN, 1);
    const bool web = CSettings::LooksLikeWebAddress(action_.location);
    // A web address is no path, so only programs are looked up on the disk.
    if (!web && !File::Stat(action_.location)) {
        return Failed(ERROR_FILENOTFOUND);
    }
    // Held while the program runs: it may change files a rollback puts back.
    CInstallTransaction::ChangeToken token = MayChange();
    if (!token) {
        return StepStatus::kStopped;
    }
    const std::string folder = CPathResolver::FolderPart(action_.location);
    const ProcessLauncher::Result result =
        web ? ProcessLauncher::Open(action_.location, action_.wait)
            : ProcessLauncher::Start(action_.location, action_.parameters, action_.wait,
                                     folder == action_.location ? "" : folder);
    // Only the launch is judged; the program's own exit result does not affect the step, even
    // after waiting.
    if (!result.started) {
        return Failed(ERROR_RUNFILE);
    }
    host.SetItemDone(1);
    return StepStatus::kDone;
}

}  // namespace kivora
