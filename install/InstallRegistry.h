// CInstallRegistry: the third install sub-thread; writes the registry items
// of the update (CRegistryStep). Registry failures are not reported.
// Sub-task number 2.
#pragma once

#include "install/InstallItems.h"

namespace kivora {

class CInstallRegistry : public CInstallItems {
  public:
    explicit CInstallRegistry(RunState run);

  protected:
    std::vector<Entry> MakeSteps() const override;
};

}  // namespace kivora
