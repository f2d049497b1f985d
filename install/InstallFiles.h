// CInstallFiles: the first install sub-thread. Walks the files of the update
// that need it and carries out each file's actions in order (copy, delete,
// run, unzip, setfileattr, register; see the step classes), backing each
// change up first when rollback is enabled. Item names are the action texts
// filled with the file's name. See CInstallItems for the reports; the
// sub-task number is 0.
#pragma once

#include "install/InstallItems.h"

namespace kivora {

class CInstallFiles : public CInstallItems {
  public:
    explicit CInstallFiles(RunState run);

  protected:
    std::vector<Entry> MakeSteps() const override;
};

}  // namespace kivora
