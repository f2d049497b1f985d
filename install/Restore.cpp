#include "install/Restore.h"

#include "core/Settings.h"
#include "install/ProcessControl.h"
#include "install/TestCrashPoint.h"

namespace kivora {

CRestore::CRestore() : CRestore(CRestoreInfo::Instance().Actions()) {}

CRestore::CRestore(std::vector<RestoreActionPtr> actions)
    : CRestoreReplay(std::move(actions), kTaskNumber) {}

bool CRestore::BeforeStart() {
    const CSettings& settings = CSettings::Instance();
    return CProcessControl::CloseApplication(settings.AppName(), settings.AppLocation());
}

void CRestore::AfterAction(size_t /*index*/) {
    CTestCrashPoint::AfterEntry();
}

}  // namespace kivora
