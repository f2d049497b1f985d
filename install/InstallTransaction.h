// CInstallTransaction: the undo side of an install run with rollback
// enabled. It owns the run's rollback area (the rollback folder of the
// installed version and "restoreinfo.xml" beside it), the journal in it
// (CInstallJournal), the backups and the record of what the run has saved,
// and it decides whether a change may still be made.
//
// A path is saved once per run, before its first change: a later change of
// the same path, or of a path inside a folder the run created, keeps that
// first record. Each saved file or link gets a backup of its own in the
// rollback folder ("<number>-<name>"), made as a hard link when the file
// system allows it (the change replaces the file and never writes into it)
// and as an exact copy otherwise; a link is saved as a link and a folder is
// left as it is (changes only add to folders), except that a change of the
// folder itself (ChangeKind::kFolder) records its mode, so the undo makes it
// again or gives it its mode back. A path that does not
// exist is recorded for deletion from its topmost missing folder down, so
// the folders a change creates go as well. Backups and their journal records
// are durable before the call returns; a backup that cannot be made makes
// the call fail, logged with the path and the reason. The folder of every
// path saved is named in the journal as a target of the run before its
// record (see CInstallJournal), so a recovery can refuse records that lead
// anywhere else.
//
// Lifecycle: Begin() (idle) -> open -> MarkInstalled() -> installed ->
// Commit() -> committed; from open or installed BeginRollback() -> rolling
// back -> EndRollback() -> rolled back. Changes are made between
// BeginChange() and the release of its token; BeginRollback() waits for the
// changes being made and refuses any later one.
//
// Threads: any; calls are serialised by a lock (backups run one at a time).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "description/RestoreInfo.h"
#include "description/RunState.h"
#include "install/InstallJournal.h"
#include "install/SpaceNeeds.h"
#include "platform/CondVar.h"
#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"

namespace kivora {

class CInstallTransaction {
  public:
    // How a change treats the file it changes: replaced by a new file (a
    // copy, an extraction, a rewrite, a deletion) or changed where it is
    // (its permissions and attributes); kFolder: a folder there is itself
    // removed or given another mode (anything else there is replaced).
    enum class ChangeKind { kReplace, kInPlace, kFolder };
    using ChangeToken = std::shared_ptr<void>;

    static CInstallTransaction& Instance();

    // Starts a run in the run's rollback folder: an unfinished journal
    // there is rolled back first, the area is emptied (a failure ends the
    // install before any change), the free space of its volume is checked
    // against `copyBytes` (the bytes the backups will copy) and every
    // volume's against what `newFiles` puts on it (the rollback volume's
    // against both), and the journal is created, naming the run's
    // application and version. False after a log line; see ErrorKind().
    bool Begin(int64_t copyBytes, const RunState& run, CSpaceNeeds newFiles = {});
    bool IsOpen() const;
    // A restore run, journaled like an install so that a restore cut short
    // is undone by the next start: Begin(0, run), a "restore" mark, then
    // every path, registry value and own file the restore `actions` will
    // change is saved in one batch. Commit() after the restore's last write.
    bool BeginRestore(const RunState& run, const std::vector<RestoreActionPtr>& actions,
                      const std::vector<std::string>& ownFiles);
    // A restore that did not run: its journal is closed as rolled back
    // (nothing was changed) and its backups go.
    void AbandonRestore();

    // Save the state before a change (see above). False after a log line
    // naming the path and the reason; nothing may then be changed.
    bool SavePaths(const std::vector<std::string>& paths, ChangeKind kind);
    // A file of the updater itself: undone by a rollback of an unfinished
    // run, never part of the restore information.
    bool SaveOwnFile(const std::string& path);
    bool SaveRegistryValue(const std::string& key);
    bool RecordRegistration(const std::string& path);

    // The bytes a backup of `path` before a change of `kind` would copy
    // onto the rollback folder's volume (a hard link copies none).
    static int64_t CopyBytes(const std::string& path, ChangeKind kind);

    // A token to hold while one change is made; empty when no change may be
    // made any more (a rollback has begun, or the run is committed). Without
    // a run (rollback off) every change may be made.
    ChangeToken BeginChange();

    bool MarkInstalled();
    // Makes every change durable, then records that nothing is to be undone.
    bool Commit();

    // The undo steps of the open run, in the order recorded; a rollback
    // replays them newest first. The run is closed to changes first. Nothing
    // when no run was begun (the caller then has only the run list).
    std::optional<std::vector<RestoreActionPtr>> BeginRollback();
    // Step `index` (of the list BeginRollback() gave) is undone.
    void RecordUndone(size_t index);
    // Makes the undone state durable and records that the rollback ended;
    // with `failedSteps` the journal and backups are kept unfinished
    // instead, for the next start's recovery.
    void EndRollback(int64_t failedSteps = 0);

    // The error kind of the last failure (ERROR_NODISKSPACE, ERROR_WRITEFILE)
    // and, for ERROR_NODISKSPACE, the bytes needed.
    int64_t ErrorKind() const;
    int64_t NeededBytes() const;

    // Forgets the run (tests, and a process that starts a new run).
    void Reset();

  private:
    enum class State { kIdle, kOpen, kInstalled, kRollingBack, kCommitted, kRolledBack };
    struct Saved {
        enum What { kBackup, kCreated, kFolder } what = kBackup;
        std::string backup;
        bool linked = false;          // the backup is another name of the live file
        bool folderRecorded = false;  // a folder's mode is in the journal
    };
    struct Batch {
        std::vector<RestoreActionPtr> actions;
        std::vector<std::string> targets;  // folders to name before the actions
        bool copied = false;               // a backup was written, not only linked
        bool linked = false;
    };

    CInstallTransaction() = default;

    // Lets go of the lock while an earlier run's journal is rolled back.
    bool EmptyArea() REQUIRES(mutex_);
    bool CheckSpace(int64_t copyBytes, CSpaceNeeds& needs) REQUIRES(mutex_);
    bool Covered(const std::string& path) const REQUIRES(mutex_);
    void NameTarget(const std::string& path, Batch& batch) REQUIRES(mutex_);
    bool SaveOne(const std::string& path, ChangeKind kind, bool own, Batch& batch) REQUIRES(mutex_);
    void SaveRegistryOne(const std::string& key, Batch& batch) REQUIRES(mutex_);
    bool SaveRestoreAction(const CRestoreActionBase& action, Batch& batch) REQUIRES(mutex_);
    bool SaveTree(const std::string& path, Batch& batch) REQUIRES(mutex_);
    bool SaveExisting(const std::string& path, const FileStatus& status, ChangeKind kind, bool own,
                      Batch& batch) REQUIRES(mutex_);
    bool PrivatizeBackup(const std::string& path) REQUIRES(mutex_);
    void RecordFolder(const std::string& path, uint32_t mode, bool own, Batch& batch)
        REQUIRES(mutex_);
    bool Record(Batch& batch) REQUIRES(mutex_);
    bool Fail(int64_t kind, const std::string& what) REQUIRES(mutex_);
    std::string NextBackupName(const std::string& path) REQUIRES(mutex_);
    bool AppendMark(JournalRecord record) REQUIRES(mutex_);
    void SyncChangedFileSystems() REQUIRES(mutex_);
    void EndChange() EXCLUDES(mutex_);

    mutable Mutex mutex_;
    CondVar changesEnded_;
    State state_ GUARDED_BY(mutex_) = State::kIdle;
    int changes_ GUARDED_BY(mutex_) = 0;
    std::string rollbackFolder_ GUARDED_BY(mutex_);  // with a trailing "/"
    std::unique_ptr<CInstallJournal> journal_ GUARDED_BY(mutex_);
    std::map<std::string, Saved> saved_ GUARDED_BY(mutex_);
    std::set<std::string> changedFolders_ GUARDED_BY(mutex_);
    std::vector<std::string> targets_ GUARDED_BY(mutex_);  // named in the journal
    uint64_t nextBackup_ GUARDED_BY(mutex_) = 0;
    int64_t errorKind_ GUARDED_BY(mutex_) = 0;
    int64_t neededBytes_ GUARDED_BY(mutex_) = 0;
    bool restore_ GUARDED_BY(mutex_) = false;
};

}  // namespace kivora
