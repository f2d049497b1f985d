#include "install/Rollback.h"

#include "core/Log.h"
#include "core/Messages.h"

namespace kivora {

CRollback::CRollback() : CRollback(CRestoreActionList::Run().Actions()) {}

CRollback::CRollback(std::vector<RestoreActionPtr> actions)
    : CRestoreReplay(std::move(actions), TASK_ROLLBACK) {}

bool CRollback::InitInstance() {
    CLog::Instance().Write("CRollback::InitInstance");
    return CRestoreReplay::InitInstance();
}

int CRollback::ExitInstance() {
    CLog::Instance().Write("CRollback::ExitInstance");
    return CRestoreReplay::ExitInstance();
}

}  // namespace kivora
