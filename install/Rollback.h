// CRollback: the rollback task (task 9). Replays the restore actions the
// backups of this run recorded, undoing the update.
#pragma once

#include "install/RestoreReplay.h"

namespace kivora {

class CRollback : public CRestoreReplay {
  public:
    // Takes the run's actions as they are when the task is made.
    CRollback();
    explicit CRollback(std::vector<RestoreActionPtr> actions);

  protected:
    bool InitInstance() override;
    int ExitInstance() override;
};

}  // namespace kivora
