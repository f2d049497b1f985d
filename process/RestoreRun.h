// CRestoreRun: the -restore run mode without a window. It finds the earlier
// version to restore, loads its "restoreinfo.xml", replays it with CRestore
// (which first closes the application), prints the progress and the result
// on its output stream, then writes the restored version to the settings
// file in use (unless APPLICATION/VERSION names a file) and the sections
// file with the restore information's sections.
//
// The version to restore: the per-version folders of this application sit
// beside the updater temporary folder ("<temp>updater_temp_<name>/<version>/").
// Every sub-folder other than the current version's (hidden entries and
// anything that is not a real folder skipped) is a candidate; they are taken
// in ascending version order (equal versions by name) and the last one wins,
// so the highest earlier version is restored. Without a candidate the
// version is "0.0.0.0".
//
// Exit codes of Run(): 0 when the restore completed or there is nothing to
// restore; 1 when the restore information cannot be read, or the
// application could not be closed (nothing is changed then).
//
// Threads: Run() runs on the start-up thread and blocks until the restore has
// ended; the restore task and a small receiving thread run meanwhile.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "process/Finish.h"

namespace kivora {

struct RestoreRunHooks {
    // Writes the sections file; empty: CInstalledSections::WriteSectionsFile.
    std::function<void(const std::string& path, const SectionVersions& sections)> saveSections;
};

class CRestoreRun {
  public:
    static constexpr int kExitOk = 0;
    static constexpr int kExitFailed = 1;

    // The hooks a CRestoreRun made without hooks uses.
    static RestoreRunHooks& DefaultHooks();

    CRestoreRun();  // prints to standard output
    explicit CRestoreRun(std::ostream& out);
    CRestoreRun(RestoreRunHooks hooks, std::ostream& out);

    int Run();

    // The version whose restore information a restore uses.
    static std::string FindRestoreVersion();
    // "<temp>updater_temp_<name>/<version>/restoreinfo.xml"; empty when the
    // updater temporary folder is not set up.
    static std::string RestoreInfoPath(const std::string& version);

  private:
    // False when the application could not be closed (nothing replayed).
    bool Replay();
    void WriteResults(const std::string& version);

    RestoreRunHooks hooks_;
    std::ostream& out_;
};

}  // namespace kivora
