// CCopyStep: the "copy" action. Copies OLDLOCATION to NEWLOCATION on a
// CCopyFile worker (an existing target is kept when OVERWRITE is false).
// Backup: the target as it is (nothing when it will be kept). A "mode"
// attribute gives the copied file exactly those permission bits.
#pragma once

#include <memory>

#include "install/CopyFile.h"
#include "install/InstallStep.h"

namespace kivora {

class CCopyStep : public CInstallStep {
  public:
    explicit CCopyStep(FileAction action);
    ~CCopyStep() override;

    int64_t Steps() const override { return steps_; }
    int64_t BackupSteps() const override { return backupSteps_; }
    int64_t BackupCopyBytes() const override;
    void AddNewFiles(CSpaceNeeds& needs) const override;
    bool BackUp(CInstallTransaction& transaction) override;
    StepStatus Perform(CStepHost& host) override;
    StepStatus OnMessage(CStepHost& host, const Message& message) override;

  private:
    bool KeepsTarget() const;

    const FileAction action_;
    const int64_t steps_;
    const int64_t backupSteps_;
    std::shared_ptr<CCopyFile> worker_;
    bool keptTarget_ = false;  // the target was there and is not overwritten
};

}  // namespace kivora
