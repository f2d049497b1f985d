/*
 * Chooses which actions the inherited replay undoes and, when they come from the install
 * transaction, writes the outcome back to it. BeforeStart sets journaled_, on which both later
 * hooks depend; a given action list leaves it false, so they do nothing.
 */
#include "install/Rollback.h"

#include "core/Log.h"
#include "core/Messages.h"
#include "install/InstallTransaction.h"

namespace kivora {

CRollback::CRollback() : CRestoreReplay({}, TASK_ROLLBACK), ofTheRun_(true) {}

CRollback::CRollback(std::vector<RestoreActionPtr> actions)
    : CRestoreReplay(std::move(actions), TASK_ROLLBACK), ofTheRun_(false) {}

bool CRollback::InitInstance() {
    CLog::Instance().Write("CRollback::InitInstance");
    return CRestoreReplay::InitInstance();
}

int CRollback::ExitInstance() {
    CLog::Instance().Write("CRollback::ExitInstance");
    return 0;
}

bool CRollback::BeforeStart() {
    if (!ofTheRun_) {
        return true;
    }
    std::optional<std::vector<RestoreActionPtr>> actions =
        CInstallTransaction::Instance().BeginRollback();
    journaled_ = actions.has_value();
    // SetActions reverses its own copy, so the indexes AfterAction later passes to RecordUndone
    // still match the order BeginRollback returned.
    SetActions(actions ? *actions : CRestoreActionList::Run().Actions());
    return true;
}

// A step that failed stays unmarked, so the recovery at the next start
// tries it again.
void CRollback::AfterAction(size_t index, bool undone) {
    if (journaled_ && undone) {
        CInstallTransaction::Instance().RecordUndone(index);
    }
}

void CRollback::AfterLastAction() {
    if (journaled_) {
        CInstallTransaction::Instance().EndRollback(FailedSteps());
    }
}

}  // namespace kivora
