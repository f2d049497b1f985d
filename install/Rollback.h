// CRollback: the rollback task (TASK_ROLLBACK). Replays the undo steps of this run
// newest first, undoing the update.
//
// Made without actions it undoes the run's install transaction: at its start
// the transaction is closed to further changes (waiting for a change being
// made), the undo steps recorded up to then are replayed, each one noted in
// the journal, and the end of the rollback is recorded. Without an open
// transaction (rollback was off, or the install never began) it replays the
// run's restore-action list.
#pragma once

#include "install/RestoreReplay.h"

namespace kivora {

class CRollback : public CRestoreReplay {
  public:
    CRollback();
    // Replays exactly `actions` (in the order recorded), with no journal.
    explicit CRollback(std::vector<RestoreActionPtr> actions);

  protected:
    bool InitInstance() override;
    int ExitInstance() override;
    bool BeforeStart() override;
    void AfterAction(size_t index, bool undone) override;
    void AfterLastAction() override;

  private:
    const bool ofTheRun_;
    bool journaled_ = false;
};

}  // namespace kivora
