// CInstallIni: the second install sub-thread; writes the INI items of the
// update (CIniStep). A folder that cannot be created or a value that cannot
// be written is reported as ERROR_ID ERROR_WRITEFILE, and the walk goes on with the
// next item. Sub-task SUBTASK_INI.
#pragma once

#include "install/InstallItems.h"

namespace kivora {

class CInstallIni : public CInstallItems {
  public:
    explicit CInstallIni(RunState run);

  protected:
    std::vector<Entry> MakeSteps() const override;
};

}  // namespace kivora
