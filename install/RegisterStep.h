// CRegisterStep: the "register" action. Calls the library's
// DllRegisterServer, after asking QUESTION_REGISTERFILE when ASKUSER is set; a failure
// the user asked for is reported with REGISTERRESULT_ID (0, 0) and the step
// waits for CONTINUE_ID. Backup: the library is recorded for unregistering.
#pragma once

#include "install/InstallStep.h"

namespace kivora {

class CRegisterStep : public CInstallStep {
  public:
    explicit CRegisterStep(FileAction action) : action_(std::move(action)) {}

    int64_t Steps() const override { return 1; }
    int64_t BackupSteps() const override { return 1; }
    bool BackUp(CInstallTransaction& transaction) override;
    StepStatus Perform(CStepHost& host) override;
    StepStatus OnMessage(CStepHost& host, const Message& message) override;

  private:
    enum class Waiting { kNothing, kAnswer, kContinue };

    const FileAction action_;
    Waiting waiting_ = Waiting::kNothing;
};

}  // namespace kivora
