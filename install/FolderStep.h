// CFolderStep: the "folder" action. Makes LOCATION a folder (with the
// folders above it), replacing a file or link that stands there, and gives
// it the action's permission bits when it names them. Backup: a file or
// link in the way, or the folder's absence; the bits of a folder that was
// there already are not put back by a rollback.
#pragma once

#include "install/InstallStep.h"

namespace kivora {

class CFolderStep : public CInstallStep {
  public:
    explicit CFolderStep(FileAction action) : action_(std::move(action)) {}

    int64_t Steps() const override { return 1; }
    int64_t BackupSteps() const override { return 1; }
    bool BackUp(CInstallTransaction& transaction) override;
    StepStatus Perform(CStepHost& host) override;

  private:
    const FileAction action_;
};

}  // namespace kivora
