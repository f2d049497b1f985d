// CInstallIni: the second install sub-thread; writes the INI items of the
// update. A folder that cannot be created or a value that cannot be written
// is reported as ERROR_ID kind 11, and the walk goes on with the next item.
#pragma once

#include "install/InstallItems.h"

namespace kivora {

class CInstallIni : public CInstallItems {
  public:
    CInstallIni();

  protected:
    int ItemCount() const override;
    void BackUpItem(CBackUp& worker, int index) override;
    void WriteItem(int index) override;
};

}  // namespace kivora
