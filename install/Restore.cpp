/*
 * Adds to the replay in CRestoreReplay what a restore needs: the application is closed beforehand,
 * and a test crash point is passed after each action.
 */
#include "install/Restore.h"

#include "core/Settings.h"
#include "install/ProcessControl.h"
#include "install/TestCrashPoint.h"

namespace kivora {

CRestore::CRestore(const CSettings& settings)
    : CRestore(settings, CRestoreInfo::Instance().Actions()) {}

CRestore::CRestore(const CSettings& settings, std::vector<RestoreActionPtr> actions)
    : CRestoreReplay(std::move(actions), kTaskNumber),
      appName_(settings.AppName()),
      appLocation_(settings.AppLocation()) {}

bool CRestore::BeforeStart() {
    // False when the user cancels the count-down, which ends the restore before any action.
    return CProcessControl::CloseApplication(appName_, appLocation_);
}

void CRestore::AfterAction(size_t /*index*/, bool /*undone*/) {
    CTestCrashPoint::AfterEntry();
}

}  // namespace kivora
