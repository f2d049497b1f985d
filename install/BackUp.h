// CBackUp: records the undo of one install step before its change is made
// (CInstallStep::BackUp through the run's CInstallTransaction). One worker
// per request: the owner creates it, sets itself as owner, starts it and
// calls BackUp(); the worker reports exactly once - BACKUPCOMPLETE_ID (the
// step's backup steps, 0) when the undo is recorded, or ERROR_ID (kind, 0,
// the path) when it cannot be, and the change must not be made - and ends by
// itself.
//
// Threads: BackUp() is called on the owner's thread; the backup runs on the
// worker's thread, while the owner waits for the report.
#pragma once

#include <memory>

#include "install/InstallStep.h"
#include "platform/WorkerThread.h"

namespace kivora {

class CBackUp : public WorkerThread {
  public:
    void BackUp(std::shared_ptr<CInstallStep> step);

  protected:
    bool InitInstance() override;
    void OnMessage(const Message& message) override;
    int ExitInstance() override;

  private:
    std::shared_ptr<CInstallStep> step_;
};

}  // namespace kivora
