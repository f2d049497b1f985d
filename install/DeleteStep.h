// CDeleteStep: the "delete" action. Deletes the file (or link) LOCATION,
// after asking QUESTION_DELETEFILE when ASKUSER is set; a folder is not removed and
// a failure is not reported. Backup: the file as it is.
#pragma once

#include "install/InstallStep.h"

namespace kivora {

class CDeleteStep : public CInstallStep {
  public:
    explicit CDeleteStep(FileAction action) : action_(std::move(action)) {}

    int64_t Steps() const override { return 1; }
    int64_t BackupSteps() const override { return 1; }
    int64_t BackupCopyBytes() const override;
    bool BackUp(CInstallTransaction& transaction) override;
    StepStatus Perform(CStepHost& host) override;
    StepStatus OnMessage(CStepHost& host, const Message& message) override;

  private:
    StepStatus Delete(CStepHost& host, bool confirmed);

    const FileAction action_;
    bool asking_ = false;
};

}  // namespace kivora
