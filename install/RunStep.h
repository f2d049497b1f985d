// CRunStep: the "run" action. Starts LOCATION (a program, without a shell,
// with PARAMETERS split into arguments and its folder as working folder; a
// web address through the desktop's opener) and, with WAIT, waits for it to
// end. A missing program is error 4, a failed start error 7. Nothing can undo
// what a program does: there is no backup.
#pragma once

#include "install/InstallStep.h"

namespace kivora {

class CRunStep : public CInstallStep {
  public:
    explicit CRunStep(FileAction action) : action_(std::move(action)) {}

    int64_t Steps() const override { return 1; }
    bool NeedsBackup() const override { return false; }
    bool BackUp(CInstallTransaction&) override { return true; }
    StepStatus Perform(CStepHost& host) override;

  private:
    const FileAction action_;
};

}  // namespace kivora
