// CIniStep: one INI item. Writes VALUE under KEY in section GROUP of the INI
// file LOCATION, making its folder when missing. A failure is reported as
// ERROR_ID ERROR_WRITEFILE naming the file, and the walk goes on. Backup: the file
// the write replaces (a link at LOCATION is followed, as the write does).
#pragma once

#include "description/UpdateRecords.h"
#include "install/InstallStep.h"

namespace kivora {

class CIniStep : public CInstallStep {
  public:
    explicit CIniStep(CIniData item) : item_(std::move(item)) {}

    int64_t Steps() const override { return 1; }
    int64_t BackupCopyBytes() const override;
    bool BackUp(CInstallTransaction& transaction) override;
    StepStatus Perform(CStepHost& host) override;

  private:
    const CIniData item_;
};

}  // namespace kivora
