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
// A restore is journaled like an install (CInstallTransaction::
// BeginRestore, committed by WriteResults()): a restore cut short is undone
// by the next start, which finds the application exactly as it was before
// the restore; the restore can then be made again.
//
// Exit codes of Run(): 0 when the restore completed or there is nothing to
// restore; 1 when the restore information cannot be read, the journal
// cannot be written, or the application could not be closed (nothing is
// changed then), and when a step of the restore failed (every change it
// made is then undone through its journal, so the application is as it was).
//
// A view drives the same steps itself: FindRestoreVersion() and
// RestoreInfoPath(), Load(), Start() with its receiver, then WriteResults()
// once the restore has completed.
//
// Threads: Run(), Load(), Start(), Wait() and WriteResults() on one thread
// (start-up's or the GUI's); Run() blocks until the restore has ended. The
// restore task and a small receiving thread run meanwhile; `report` and
// `ended` of Start() are called on the receiving thread.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <thread>

#include "platform/Message.h"
#include "process/Finish.h"

namespace kivora {

class WorkerThread;

struct RestoreRunHooks {
    // Writes the sections file; empty: CInstalledSections::WriteSectionsFile.
    std::function<void(const std::string& path, const SectionVersions& sections)> saveSections;
};

class CRestoreRun {
  public:
    static constexpr int kExitOk = 0;
    static constexpr int kExitFailed = 1;

    // The restore task's reports (TOTALPROGRESS_ID, TASKCOMPLETE_ID).
    using Report = std::function<void(const Message& message)>;
    // After the task has ended and every report was delivered: whether it
    // completed with every step done (false: the application could not be
    // closed, or FailedSteps() says how many steps failed).
    using Ended = std::function<void(bool completed)>;

    // The hooks a CRestoreRun made without hooks uses.
    static RestoreRunHooks& DefaultHooks();

    explicit CRestoreRun(RunState run);  // prints to standard output
    CRestoreRun(RunState run, std::ostream& out);
    CRestoreRun(RunState run, RestoreRunHooks hooks, std::ostream& out);
    // Waits for a started restore.
    ~CRestoreRun();

    int Run();

    // Loads the restore information at `path` into CRestoreInfo; false when
    // it cannot be read.
    bool Load(const std::string& path);
    // Starts replaying the loaded information. REQUIRES: Load() succeeded,
    // not started before.
    void Start(Report report, Ended ended);
    // Blocks until a started restore has ended; true when it completed with
    // every step done. A restore with failed steps is undone here.
    bool Wait();
    // Steps of the ended restore that failed.
    int64_t FailedSteps() const { return failedSteps_; }
    // The restored version into the settings file in use (unless
    // APPLICATION/VERSION names a file) and the sections file.
    void WriteResults(const std::string& version);

    // The version whose restore information a restore uses, from the
    // version folders beside the run's updater temporary folder
    // "<temp>updater_temp_<name>/<version>/".
    static std::string FindRestoreVersion(const std::string& updaterTempFolder);
    // "<temp>updater_temp_<name>/<version>/restoreinfo.xml"; empty when the
    // updater temporary folder is not set up.
    static std::string RestoreInfoPath(const std::string& updaterTempFolder,
                                       const std::string& version);

  private:
    RunState run_;
    RestoreRunHooks hooks_;
    std::ostream& out_;
    std::shared_ptr<WorkerThread> receiver_;
    std::thread waiter_;  // ends the receiver after the task, then calls `ended`
    bool BeginJournal();

    bool journaled_ = false;
    bool completed_ = false;
    int64_t failedSteps_ = 0;
};

}  // namespace kivora
