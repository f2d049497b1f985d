// CRegistryStep: one registry item. Types "string", "dword" and "binary"
// (compared exactly); anything else, an unknown root or an unreadable binary
// text writes nothing, and registry failures are not reported. Backup: the
// value's type and bytes, or that it did not exist.
#pragma once

#include "description/UpdateRecords.h"
#include "install/InstallStep.h"

namespace kivora {

class CRegistryStep : public CInstallStep {
  public:
    explicit CRegistryStep(CRegistryData item) : item_(std::move(item)) {}

    // Writes one item; false when nothing was written.
    static bool Write(const CRegistryData& item);

    int64_t Steps() const override { return 1; }
    bool BackUp(CInstallTransaction& transaction) override;
    StepStatus Perform(CStepHost& host) override;

  private:
    const CRegistryData item_;
};

}  // namespace kivora
