// CRemoveFolderStep: the "removefolder" action. Removes the folder LOCATION
// when it is empty; a folder that still holds something (files the user put
// there) stays, and that is no failure. The backup records the folder with
// its mode, so a rollback makes it again.
#pragma once

#include "install/InstallStep.h"

namespace kivora {

class CRemoveFolderStep : public CInstallStep {
  public:
    explicit CRemoveFolderStep(FileAction action) : action_(std::move(action)) {}

    int64_t Steps() const override { return 1; }
    bool BackUp(CInstallTransaction& transaction) override;
    StepStatus Perform(CStepHost& host) override;

  private:
    const FileAction action_;
};

}  // namespace kivora
