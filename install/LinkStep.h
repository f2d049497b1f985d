// CLinkStep: the "link" action. Makes LOCATION a symbolic link to TARGET
// (the target as written, never resolved), replacing a file or link that is
// there: the link is made under a temporary name beside it and renamed over
// it, so LOCATION is never missing. A folder at LOCATION is not replaced
// (the write error). Backup: what stands at LOCATION.
#pragma once

#include "install/InstallStep.h"

namespace kivora {

class CLinkStep : public CInstallStep {
  public:
    explicit CLinkStep(FileAction action) : action_(std::move(action)) {}

    int64_t Steps() const override { return 1; }
    int64_t BackupSteps() const override { return 1; }
    bool BackUp(CInstallTransaction& transaction) override;
    StepStatus Perform(CStepHost& host) override;

  private:
    const FileAction action_;
};

}  // namespace kivora
