// CInstallRegistry: the third install sub-thread; writes the registry items
// of the update. Types "string", "dword" and "binary" (compared exactly);
// anything else, an unknown root or an unreadable binary text writes
// nothing. Registry failures are not reported.
#pragma once

#include "description/UpdateRecords.h"
#include "install/InstallItems.h"

namespace kivora {

class CInstallRegistry : public CInstallItems {
  public:
    CInstallRegistry();

    // Writes one item; false when nothing was written.
    static bool WriteRegistryItem(const CRegistryData& item);

  protected:
    int ItemCount() const override;
    void BackUpItem(CBackUp& worker, int index) override;
    void WriteItem(int index) override;
};

}  // namespace kivora
