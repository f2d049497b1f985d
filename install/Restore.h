// CRestore: restores an earlier version from a loaded restore-information
// file. It first closes the application (settings APPLICATION/LOCATION and
// NAME) and ends without a report when that fails; it reports
// TASKCOMPLETE_ID kTaskNumber at the end. The backups it puts back stay in
// place, so a restore that is undone can be made again. Its owner is the restore dialog's side of
// the user interface.
#pragma once

#include "install/RestoreReplay.h"

namespace kivora {

class CSettings;

class CRestore : public CRestoreReplay {
  public:
    // Takes the actions of CRestoreInfo::Instance() as they are when made;
    // closes the application the settings name before it starts.
    explicit CRestore(const CSettings& settings);
    CRestore(const CSettings& settings, std::vector<RestoreActionPtr> actions);

    static constexpr int64_t kTaskNumber = 100;

  protected:
    bool BeforeStart() override;
    void AfterAction(size_t index, bool undone) override;
    bool KeepsBackups() const override { return true; }

  private:
    const std::string appName_;
    const std::string appLocation_;
};

}  // namespace kivora
