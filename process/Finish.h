// CFinish: the finish of a completed update, run once at the end of the
// engine thread (after ONCLOSE, with the window gone) when the install task
// completed and no rollback followed.
//
// The steps run in this order, and a failing step never stops the next one:
//   1. shortcuts as desktop entries at each LINKFILE (when the update creates
//      shortcuts);
//   2. the update's version into APPLICATION/version of the settings file in
//      use, when it is newer and APPLICATION/VERSION names no file;
//   3. the sections file "sections_<name>.xml" in the updater folder, through
//      the saveSections hook (the installed-sections store saves itself);
//   4. with rollback enabled, "restoreinfo.xml" in the updater temporary
//      folder;
//   5. the application restarted (close mode 2: only when LOCATION exists,
//      the updater closed it in this run and no process of it runs), or the
//      system (close modes 3 and 4; mode 4 first leaves a RunOnce value and a
//      once-only autostart entry that starts LOCATION after the restart).
//
// The restore information records the section versions installed before
// the update: they are read from the sections file before step 3 replaces
// it, so a later restore puts the previous section versions back.
//
// With rollback enabled the run's install transaction is still open: each
// shortcut is saved in it before it is written (a shortcut that cannot be
// saved is not written), and so are the settings and sections files before
// steps 2 and 3; after step 4 every change is made durable and the run is
// committed. When the two files cannot be saved, steps 4 and the commit come
// before steps 2 and 3.
//
// Threads: Run() runs on the engine thread while no other task runs.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "description/InstalledSections.h"
#include "description/RunState.h"
#include "description/UpdateRecords.h"

namespace kivora {

struct FinishHooks {
    // Saves the installed-sections store to this path (empty: nothing).
    std::function<void(const std::string& sectionsFile)> saveSections;
    // Starts the application again; the default starts `location` in
    // `workingFolder` without parameters. Tests observe restarts here.
    std::function<bool(const std::string& location, const std::string& workingFolder)>
        startApplication;
};

class CFinish {
  public:
    // The hooks a CFinish made without arguments uses; start-up fills them on
    // the main thread before any update runs.
    static FinishHooks& DefaultHooks();

    // Finishes the update of `run`.
    explicit CFinish(RunState run);
    CFinish(RunState run, FinishHooks hooks);

    void Run();

    // Writes one shortcut; false when it cannot be written (a LINKFILE longer
    // than 259 characters is refused rather than cut).
    static bool CreateShortcut(const CShortcutData& shortcut);

  private:
    void CreateShortcuts();
    void WriteNewVersion();
    void SaveSections();
    void SaveRestoreInfo(const SectionVersions& sectionsBefore);
    bool SaveOwnFiles();
    void Restart();
    void RestartApplication();
    void RestartSystemAndApplication();
    void RestartSystem();

    RunState run_;
    FinishHooks hooks_;
};

}  // namespace kivora
