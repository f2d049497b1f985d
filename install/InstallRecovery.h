// CInstallRecovery: finishes what an install that ended before its end left
// behind. An unfinished journal (see CInstallJournal) is rolled back: its
// undo steps are carried out newest first, each one noted in the journal;
// the temporary files that the processes of the run left beside the paths
// they changed are removed, and so is the restore information written for
// the run; the changed file systems are synced and the end of the rollback is
// recorded, and the backups are removed. A rollback that was itself interrupted is finished the
// same way: every undo step can be carried out again.
//
// Threads: the calling thread (start-up, or the install task before it
// begins a run); no install of the application may run meanwhile.
#pragma once

#include <functional>
#include <string>

namespace kivora {

class CInstallRecovery {
  public:
    using LogLine = std::function<void(const std::string&)>;

    struct Result {
        int rolledBack = 0;             // unfinished runs rolled back
        bool ownFilesRestored = false;  // the settings or sections file came back
    };

    // Every unfinished run of the application named in the settings: the
    // journals of all its version folders below %temp%
    // ("updater_temp_<name>/<version>/rollback/journal").
    static Result RecoverApplication(const LogLine& log);
    // The unfinished run of one version folder ("<...>/<version>/"), if any.
    static Result RecoverVersionFolder(const std::string& versionFolder, const LogLine& log);
    // Removes everything from a rolled-back run's rollback folder but its
    // journal (whose last record says nothing is left to undo), so the next
    // run starts with the room the run found. False when something stayed.
    static bool EmptyRolledBackArea(const std::string& rollbackFolder);
};

}  // namespace kivora
