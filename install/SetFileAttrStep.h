// CSetFileAttrStep: the "setfileattr" action. Sets the attributes of the file
// LOCATION (a link is followed); a failure is not reported. The file is
// changed in place, so its backup is a copy of its own (bytes and bits).
#pragma once

#include "install/InstallStep.h"

namespace kivora {

class CSetFileAttrStep : public CInstallStep {
  public:
    explicit CSetFileAttrStep(FileAction action) : action_(std::move(action)) {}

    int64_t Steps() const override { return 1; }
    int64_t BackupSteps() const override { return 1; }
    int64_t BackupCopyBytes() const override;
    bool BackUp(CInstallTransaction& transaction) override;
    StepStatus Perform(CStepHost& host) override;

  private:
    const FileAction action_;
};

}  // namespace kivora
