/*
 * Keeps an install undoable: before something changes, its old state is saved in the rollback
 * folder and the undo step goes into the journal, then into the run's list in memory. Begin()
 * empties the area, checks the room and opens the journal; the saving methods collect a Batch and
 * hand it to Record(); Commit(), or BeginRollback() and EndRollback(), close the run. mutex_
 * guards the shared state, and state_ decides which calls are still accepted. Tokens from
 * BeginChange() let a rollback wait for changes under way. A restore takes the same path through
 * BeginRestore() and can be dropped with AbandonRestore().
 */
#include "install/InstallTransaction.h"

#include "core/Log.h"
#include "core/Messages.h"
#include "core/PathResolver.h"
#include "core/Settings.h"
#include "install/FileCopier.h"
#include "install/InstallRecovery.h"
#include "install/Registry.h"
#include "platform/DiskSpace.h"
#include "platform/File.h"
#include "platform/FileTree.h"
#include "platform/MutexLock.h"
#include "platform/ProcessList.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

// Room kept free on the rollback volume for the journal and folder entries.
constexpr int64_t kSpaceMargin = 1 << 20;
// Limits the part of a backup's name that comes from the original file, so the number put in front
// does not push a long name past the file system's limit.
constexpr size_t kBackupNameStem = 100;

void Log(const std::string& line) {
    CLog::Instance().Write(line);
}

// The absolute, normalised form of a path, without a trailing "/".
std::string Normal(const std::string& path) {
    std::string full = CPathResolver::FullPath(path);
    // The size check lets the root keep its only slash.
    while (full.size() > 1 && full.back() == '/') {
        full.pop_back();
    }
    return full;
}

// The folder above `path`; empty above the root.
std::string Parent(const std::string& path) {
    if (path.size() <= 1) {
        return {};
    }
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    // "/opt/app" gives "/opt", "/opt" gives "/", and "/" gives an empty string above, which is
    // what ends the loops that climb with Parent().
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The character after the prefix must be a slash, so "/opt/app2" is not under "/opt/app" while
// "/opt/app/x" is. A path counts as under itself.
bool IsUnder(const std::string& path, const std::string& folder) {
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            (folder == "/" || path[folder.size()] == '/'));
}

std::string Reason(const FileError& error) {
    const std::string text = error.Text();
    return text.empty() ? "unknown error" : text;
}

// Only a full volume gets its own error kind; every other file error is reported as a write
// failure.
int64_t KindOf(const FileError& error) {
    return error.kind == FileError::kNoSpace ? ERROR_NODISKSPACE : ERROR_WRITEFILE;
}

// The version folder that holds `rollbackFolder` ("<...>/<version>/rollback/").
std::string VersionFolderOf(const std::string& rollbackFolder) {
    return Parent(Normal(rollbackFolder)) + "/";
}

}  // namespace

CInstallTransaction& CInstallTransaction::Instance() {
    static CInstallTransaction transaction;
    return transaction;
}

// Forgets the run in memory. The list in CRestoreActionList::Run() is not cleared here; Begin()
// does that.
void CInstallTransaction::Reset() {
    MutexLock lock(mutex_);
    state_ = State::kIdle;
    journal_.reset();
    saved_.clear();
    changedFolders_.clear();
    targets_.clear();
    rollbackFolder_.clear();
    nextBackup_ = 0;
    errorKind_ = neededBytes_ = 0;
    restore_ = false;
}

bool CInstallTransaction::IsOpen() const {
    MutexLock lock(mutex_);
    return state_ == State::kOpen || state_ == State::kInstalled;
}

int64_t CInstallTransaction::ErrorKind() const {
    MutexLock lock(mutex_);
    return errorKind_;
}

int64_t CInstallTransaction::NeededBytes() const {
    MutexLock lock(mutex_);
    return neededBytes_;
}

// Callers hold mutex_, since errorKind_ is written here. The kind stays until the next failure,
// Begin() or Reset().
bool CInstallTransaction::Fail(int64_t kind, const std::string& what) {
    errorKind_ = kind;
    Log("ERROR: " + what);
    return false;
}

// state_ stays kIdle until the journal exists, so after a failed start the other methods behave as
// if there were no run. The mutex is held throughout, apart from the recovery inside EmptyArea().
bool CInstallTransaction::Begin(int64_t copyBytes, const RunState& run, CSpaceNeeds newFiles) {
    MutexLock lock(mutex_);
    state_ = State::kIdle;
    journal_.reset();
    saved_.clear();
    changedFolders_.clear();
    targets_.clear();
    nextBackup_ = 0;
    errorKind_ = neededBytes_ = 0;
    restore_ = false;
    // The undo list is shared by the whole process, so steps of an earlier run must go before this
    // run adds its own.
    CRestoreActionList::Run().Clear();
    rollbackFolder_ = run.paths.RollbackFolder();
    if (rollbackFolder_.empty()) {
        return Fail(ERROR_WRITEFILE, "no rollback folder for the backups");
    }
    // File names are appended straight to this path, here and in NextBackupName(), so it must end
    // in a slash.
    if (rollbackFolder_.back() != '/') {
        rollbackFolder_ += '/';
    }
    // Emptying comes first so that the room freed by old backups counts in the space check. Both
    // come before the journal is created, because EmptyArea() would delete it with the rest of the
    // folder.
    if (!EmptyArea() || !CheckSpace(copyBytes, newFiles)) {
        return false;
    }
    const CSettings& settings = run.settings;
    journal_ = CInstallJournal::Create(rollbackFolder_ + CInstallJournal::kFileName,
                                       settings.AppName(), settings.AppVersion());
    if (!journal_) {
        return Fail(ERROR_WRITEFILE, "cannot create the install journal in " + rollbackFolder_ +
                                         ": " + Reason(File::LastError()));
    }
    state_ = State::kOpen;
    Log("install journal started in " + rollbackFolder_);
    return true;
}

// The rollback folder must be our own private folder (never a link planted
// in its place); everything in it, and the restore information beside it,
// belongs to an earlier run of this version and goes.
bool CInstallTransaction::EmptyArea() {
    const std::string folder = Normal(rollbackFolder_);
    if (!File::OpenPrivateFolder(folder).IsOpen()) {
        return Fail(ERROR_WRITEFILE, "the rollback folder " + folder +
                                         " is not a private folder: " + Reason(File::LastError()));
    }
    const std::string versionFolder = VersionFolderOf(rollbackFolder_);
    // Recovery runs without the mutex. The lock object in Begin() still expects to release it, so
    // it must be taken again before any return. Meanwhile state_ is kIdle, which makes SavePaths()
    // and the other saving calls refuse.
    mutex_.Unlock();
    // This has to precede the deletions below: an unfinished run needs its journal and backups
    // from this very folder to be rolled back.
    CInstallRecovery::RecoverVersionFolder(versionFolder,
                                           [](const std::string& line) { Log(line); });
    mutex_.Lock();
    const std::string restoreInfo = versionFolder + "restoreinfo.xml";
    // Unlink() also fails when there was no such file. LinkStat() tells the two cases apart, so
    // only a file that is still there is an error.
    if (!File::Unlink(restoreInfo) && File::LinkStat(restoreInfo)) {
        return Fail(ERROR_WRITEFILE,
                    "cannot remove " + restoreInfo + ": " + Reason(File::LastError()));
    }
    if (auto entries = FileTree::List(folder)) {
        for (const FolderEntry& entry : *entries) {
            CPathResolver::DeleteFolderTree(FileTree::Join(folder, entry.name));
        }
    }
    // The results of the deletions are not looked at, so a second listing decides. A folder that
    // cannot be listed counts as not emptied.
    const std::optional<std::vector<FolderEntry>> left = FileTree::List(folder);
    if (!left || !left->empty()) {
        return Fail(ERROR_WRITEFILE, "cannot empty the rollback folder " + folder +
                                         (left ? std::string() : ": " + Reason(File::LastError())));
    }
    return true;
}

bool CInstallTransaction::CheckSpace(int64_t copyBytes, CSpaceNeeds& needs) {
    const std::string folder = Normal(rollbackFolder_);
    // The backup bytes join the needs of the new files, so that one Check() covers both.
    needs.AddBytes(folder, copyBytes);
    const std::optional<CSpaceNeeds::Shortfall> shortfall = needs.Check(kSpaceMargin);
    if (!shortfall) {
        return true;
    }
    neededBytes_ = shortfall->needed;
    const std::optional<FileStatus> area = File::Stat(folder);
    const std::optional<FileStatus> onVolume = File::Stat(shortfall->folder);
    // The shortfall names a folder but not what the room was for. If it is on the rollback
    // folder's device the message speaks of the backups, otherwise, or when either Stat() fails,
    // of the update.
    const bool backups = area && onVolume && area->device == onVolume->device;
    return Fail(ERROR_NODISKSPACE,
                std::string("not enough space for the ") +
                    (backups ? "backups in " + rollbackFolder_ : "update in " + shortfall->folder) +
                    ": " + std::to_string(neededBytes_) + " bytes needed, " +
                    std::to_string(shortfall->free) + " bytes free");
}

// Foretells the choice SaveExisting() will make. A missing path, a link or a folder costs nothing;
// a file changed in place is always copied; another file costs nothing on the rollback folder's
// device, where a hard link is expected to do. If the rollback folder cannot be examined, the copy
// is counted.
int64_t CInstallTransaction::CopyBytes(const std::string& path, ChangeKind kind) {
    const std::optional<FileStatus> status = File::LinkStat(path);
    if (!status || status->type != FileType::kRegular) {
        return 0;
    }
    const int64_t blocks = CSpaceNeeds::WholeBlocks(status->size);
    if (kind == ChangeKind::kInPlace) {
        return blocks;
    }
    const std::optional<FileStatus> rollback =
        File::Stat(CPathResolver::Instance().RollbackFolder());
    return rollback && rollback->device == status->device ? 0 : blocks;
}

// True when the undo steps so far already bring back the state of `path`. With "/opt/app/new"
// saved as created, "/opt/app/new/a/b" is covered, because deleting the upper folder removes it
// too. A parent saved as an existing folder covers nothing below it.
bool CInstallTransaction::Covered(const std::string& path) const {
    if (saved_.count(path)) {
        return true;
    }
    for (std::string folder = Parent(path); !folder.empty(); folder = Parent(folder)) {
        auto it = saved_.find(folder);
        if (it != saved_.end() && it->second.what == Saved::kCreated) {
            return true;
        }
    }
    return false;
}

// The running number keeps files of the same name from different folders apart: "/opt/a/x.cfg" and
// "/opt/b/x.cfg" become "1-x.cfg" and "2-x.cfg" when they are the first two.
std::string CInstallTransaction::NextBackupName(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    return rollbackFolder_ + std::to_string(++nextBackup_) + "-" + name.substr(0, kBackupNameStem);
}

// Must be called before the paths are changed. True means that their undo steps are in the journal
// or that earlier steps cover them. Empty paths are skipped.
bool CInstallTransaction::SavePaths(const std::vector<std::string>& paths, ChangeKind kind) {
    MutexLock lock(mutex_);
    if (state_ != State::kOpen && state_ != State::kInstalled) {
        return Fail(ERROR_WRITEFILE, "the install can no longer be changed (it is rolled back)");
    }
    Batch batch;
    for (const std::string& path : paths) {
        if (!path.empty() && !SaveOne(Normal(path), kind, false, batch)) {
            return false;
        }
    }
    return Record(batch);
}

// Saves a file with the `own` mark set in its undo step. It is saved for replacement, so the
// backup may be a hard link: the caller has to put a new file in place and not write into the old
// one.
bool CInstallTransaction::SaveOwnFile(const std::string& path) {
    MutexLock lock(mutex_);
    if (state_ != State::kOpen && state_ != State::kInstalled) {
        return false;
    }
    Batch batch;
    return SaveOne(Normal(path), ChangeKind::kReplace, true, batch) && Record(batch);
}

// The folder of `path` is named as a target before the record that needs it,
// unless a target named before holds it already.
void CInstallTransaction::NameTarget(const std::string& path, Batch& batch) {
    for (const std::string& target : targets_) {
        if (IsUnder(path, target)) {
            return;
        }
    }
    // With "/opt/app" already a target, "/opt/app/lib/x" adds nothing, while "/opt/data/y" adds
    // "/opt/data". targets_ remembers this for the whole run, the batch only for the next records.
    const std::string folder = Parent(path);
    targets_.push_back(folder);
    batch.targets.push_back(folder);
}

// Undo must lead back to the state before the run, so the first save of a path counts and later
// ones return early. Two cases still need work then: a known folder that is now changed itself,
// and a hard-linked backup that a change in place would alter.
bool CInstallTransaction::SaveOne(const std::string& path, ChangeKind kind, bool own,
                                  Batch& batch) {
    // Noted for covered paths too, because Commit() and EndRollback() pick the file systems to
    // sync from this set.
    changedFolders_.insert(Parent(path));
    if (Covered(path)) {
        auto it = saved_.find(path);
        if (kind == ChangeKind::kFolder) {
            // A folder saved for what was added to it; now it changes itself.
            if (it != saved_.end() && it->second.what == Saved::kFolder &&
                !it->second.folderRecorded) {
                // folderRecorded lets this happen once per folder, so a later call cannot store a
                // mode that the install has set itself.
                const std::optional<FileStatus> status = File::LinkStat(path);
                if (status && status->type == FileType::kFolder) {
                    RecordFolder(path, status->mode, own, batch);
                }
            }
            return true;
        }
        // A change in place would reach a backup that is another name of the file.
        return kind == ChangeKind::kReplace || it == saved_.end() || !it->second.linked ||
               PrivatizeBackup(path);
    }
    // The link itself is examined, not its target, so a dangling link counts as existing and is
    // backed up.
    if (const std::optional<FileStatus> status = File::LinkStat(path)) {
        return SaveExisting(path, *status, kind, own, batch);
    }
    // Created by the change, with every folder it needs on the way.
    std::string top = path;
    // Climbs to the highest folder that is missing. If only "/opt" exists, "/opt/app/lib/x" ends
    // with `top` at "/opt/app"; one delete step for it undoes the whole branch, and Covered() then
    // answers for everything below.
    for (std::string folder = Parent(path); !folder.empty() && !File::LinkStat(folder);
         folder = Parent(folder)) {
        top = folder;
    }
    saved_[top] = Saved{Saved::kCreated, {}, false};
    // The folder of `path` may itself be new and vanish in a rollback; the one above `top` exists
    // already.
    changedFolders_.insert(Parent(top));
    NameTarget(top, batch);
    batch.actions.push_back(std::make_shared<CRestoreActionDelete>(top, own));
    return true;
}

bool CInstallTransaction::SaveExisting(const std::string& path, const FileStatus& status,
                                       ChangeKind kind, bool own, Batch& batch) {
    NameTarget(path, batch);
    if (status.type == FileType::kFolder) {
        // Its entries are saved one by one as they change.
        saved_[path] = Saved{Saved::kFolder, {}, false};
        if (kind == ChangeKind::kFolder) {
            RecordFolder(path, status.mode, own, batch);
        }
        return true;
    }
    const std::string backup = NextBackupName(path);
    // Begin() emptied the folder and numbers do not repeat within a run, so a file found here is
    // not one of this run's backups. It is refused, not overwritten.
    if (File::LinkStat(backup)) {
        return Fail(ERROR_WRITEFILE,
                    "backup of " + path + " failed: " + backup + " is in the way (planted there?)");
    }
    Saved saved{Saved::kBackup, backup, false};
    if (status.type == FileType::kLink) {
        // The backup is a link with the same target text, so the file it points to is neither read
        // nor copied.
        const std::optional<std::string> target = File::ReadLink(path);
        if (!target || !File::MakeLink(*target, backup)) {
            return Fail(KindOf(File::LastError()),
                        "backup of " + path + " failed: " + Reason(File::LastError()));
        }
        batch.linked = true;
    } else if (status.type != FileType::kRegular) {
        return Fail(ERROR_WRITEFILE,
                    "backup of " + path + " failed: not a file, a link or a folder");
    } else if (kind != ChangeKind::kInPlace && File::MakeHardLink(path, backup)) {
        // A hard link keeps the old content without a copy as long as the live path gets a new
        // file. Until then both names share one file, and this flag sends a later change in place
        // through PrivatizeBackup().
        saved.linked = true;
        batch.linked = true;
    } else {
        // Reached for a change in place, and also when no hard link could be made, for instance
        // because the rollback folder is on another volume.
        FileCopier copier;
        const bool ok = copier.Open(path, backup, true, FileCopier::ModeRule::kExact) ==
                            FileCopier::Status::Ready &&
                        copier.Transfer(nullptr);
        if (!ok) {
            return Fail(KindOf(copier.Error()),
                        "backup of " + path + " failed: " + Reason(copier.Error()));
        }
        batch.copied = true;
    }
    // Entered only after the backup was made, so a failed backup does not leave the path looking
    // covered.
    saved_[path] = saved;
    batch.actions.push_back(std::make_shared<CRestoreActionCopy>(backup, path, false, own));
    return true;
}

// Stores the mode only; the entries of the folder have steps of their own. `path` must be in
// saved_ already, since the lookup would otherwise add a default entry.
void CInstallTransaction::RecordFolder(const std::string& path, uint32_t mode, bool own,
                                       Batch& batch) {
    saved_[path].folderRecorded = true;
    batch.actions.push_back(std::make_shared<CRestoreActionFolder>(path, mode, own));
}

// Turns a backup made as a hard link into a copy of its own, before the file
// is changed in place.
bool CInstallTransaction::PrivatizeBackup(const std::string& path) {
    Saved& saved = saved_[path];
    const std::optional<FileStatus> live = File::LinkStat(path);
    const std::optional<FileStatus> backup = File::LinkStat(saved.backup);
    // Backup inode 41 and live inode 57 on one device are two separate files, so nothing is left
    // to copy. The device is compared too because inode numbers are unique only within one.
    if (live && backup && (live->device != backup->device || live->inode != backup->inode)) {
        saved.linked = false;  // the file was replaced since: the backup is its own
        return true;
    }
    // Source and target are the same name, so undo steps already journaled for this backup still
    // point to the right file.
    FileCopier copier;
    const bool ok = copier.Open(saved.backup, saved.backup, false, FileCopier::ModeRule::kExact) ==
                        FileCopier::Status::Ready &&
                    copier.Transfer(nullptr) && File::SyncFolder(Normal(rollbackFolder_));
    if (!ok) {
        return Fail(KindOf(copier.Error()),
                    "backup of " + path + " failed: " + Reason(copier.Error()));
    }
    saved.linked = false;
    return true;
}

// The backups first, then their records: a record never names a backup that
// a power cut could lose.
bool CInstallTransaction::Record(Batch& batch) {
    if (batch.actions.empty()) {
        return true;
    }
    const std::string folder = Normal(rollbackFolder_);
    bool synced = true;
    // Copies bring new file data, so the whole file system is synced. Links only add folder
    // entries, for which syncing the folder is enough. A batch with both takes the wider sync.
    if (batch.copied) {
        File area = File::Open(folder, File::kRead | File::kFolder);
        synced = area.IsOpen() && area.SyncFileSystem();
    } else if (batch.linked) {
        synced = File::SyncFolder(folder);
    }
    std::vector<JournalRecord> records;
    if (!batch.targets.empty()) {
        records.push_back({"targets", batch.targets});
    }
    for (const RestoreActionPtr& action : batch.actions) {
        records.push_back(CInstallJournal::ForAction(*action));
    }
    if (!synced || !journal_ || !journal_->Append(records)) {
        return Fail(KindOf(File::LastError()), "cannot record the backups in the install journal " +
                                                   folder + ": " + Reason(File::LastError()));
    }
    // The list grows only after the journal has accepted the records, and in the same order.
    // RecordUndone() names a step by its index, so the two must not drift apart.
    for (RestoreActionPtr& action : batch.actions) {
        CRestoreActionList::Run().Add(std::move(action));
    }
    return true;
}

bool CInstallTransaction::SaveRegistryValue(const std::string& key) {
    MutexLock lock(mutex_);
    if (state_ != State::kOpen && state_ != State::kInstalled) {
        return Fail(ERROR_WRITEFILE, "the install can no longer be changed (it is rolled back)");
    }
    Batch batch;
    SaveRegistryOne(key, batch);
    return Record(batch);
}

void CInstallTransaction::SaveRegistryOne(const std::string& key, Batch& batch) {
    const std::optional<RegistryPath> split = CRegistry::SplitKey(key);
    // An unknown root is never written, so there is nothing to undo.
    if (!split || saved_.count("registry:" + TextCodec::ToUpper(key))) {
        return;
    }
    CRegistry registry;
    // Stays empty when the key is missing as well as when only the value is; both are undone by
    // removing what the install adds.
    std::optional<RegValue> previous;
    if (registry.OpenKey(split->root, split->subKey)) {
        previous = registry.ReadValue(split->valueName);
        registry.CloseKey();
    }
    // Upper case makes spellings that differ only in case count as one key. The prefix keeps
    // registry entries apart from the file paths in the same map.
    saved_["registry:" + TextCodec::ToUpper(key)] = Saved{};
    // Must be asked before the change creates any keys. If only "A" of "A\B\C" exists, the result
    // stands for "A\B", and the undo step gets it with the root in front; it is empty when no key
    // is missing.
    const std::string created = CRegistry::FirstMissingKey(split->root, split->subKey);
    batch.actions.push_back(
        previous ? std::make_shared<CRestoreActionRegistry>(key, *previous)
                 : CRestoreActionRegistry::Missing(
                       key, created.empty() ? std::string() : split->root + "\\" + created));
}

// A restore carries out undo steps of an earlier install, and these are changes too. What each
// step is about to overwrite, delete or set is therefore saved here first, so that the restore can
// itself be rolled back.
bool CInstallTransaction::SaveRestoreAction(const CRestoreActionBase& action, Batch& batch) {
    switch (action.GetKind()) {
        case CRestoreActionBase::kCopy:
            return SaveOne(Normal(static_cast<const CRestoreActionCopy&>(action).to),
                           ChangeKind::kReplace, false, batch);
        case CRestoreActionBase::kDelete:
            return SaveTree(Normal(static_cast<const CRestoreActionDelete&>(action).path), batch);
        case CRestoreActionBase::kRegistry:
            SaveRegistryOne(static_cast<const CRestoreActionRegistry&>(action).key, batch);
            return true;
        case CRestoreActionBase::kFolder:
            return SaveOne(Normal(static_cast<const CRestoreActionFolder&>(action).path),
                           ChangeKind::kFolder, false, batch);
        case CRestoreActionBase::kUnregister:
            break;  // a registration taken back cannot be made again here
    }
    return true;
}

// A whole tree that a change removes: every entry below a folder is saved
// before the folder itself, so a replay (newest first) makes the folder
// before it puts its entries back.
bool CInstallTransaction::SaveTree(const std::string& path, Batch& batch) {
    const std::optional<FileStatus> status = File::LinkStat(path);
    if (status && status->type == FileType::kFolder && !saved_.count(path)) {
        const std::optional<std::vector<FolderEntry>> entries = FileTree::List(path);
        if (!entries) {
            return Fail(ERROR_WRITEFILE,
                        "backup of " + path + " failed: " + Reason(File::LastError()));
        }
        for (const FolderEntry& entry : *entries) {
            if (!SaveTree(FileTree::Join(path, entry.name), batch)) {
                return false;
            }
        }
    }
    // For a folder this kind records its mode. A file or link is about to be removed, not written
    // into, so its backup may be a hard link.
    return SaveOne(path, ChangeKind::kFolder, false, batch);
}

bool CInstallTransaction::BeginRestore(const RunState& run,
                                       const std::vector<RestoreActionPtr>& actions,
                                       const std::vector<std::string>& ownFiles) {
    if (!Begin(0, run)) {
        return false;
    }
    MutexLock lock(mutex_);
    // Set before the first failure below can return, because AbandonRestore() does nothing without
    // it. Begin() cleared it.
    restore_ = true;
    if (!AppendMark({"restore", {}})) {
        return Fail(ERROR_WRITEFILE, "cannot journal the restore");
    }
    Batch batch;
    for (const RestoreActionPtr& action : actions) {
        if (!SaveRestoreAction(*action, batch)) {
            return false;
        }
    }
    for (const std::string& path : ownFiles) {
        if (!path.empty() && !SaveOne(Normal(path), ChangeKind::kReplace, true, batch)) {
            return false;
        }
    }
    return Record(batch);
}

// Drops a restore that was begun but not committed. The journal object is let go first and the
// mutex released, then recovery rolls the run back from the journal on disk.
void CInstallTransaction::AbandonRestore() {
    std::string versionFolder;
    {
        MutexLock lock(mutex_);
        if (!restore_ || state_ == State::kIdle || state_ == State::kCommitted) {
            return;
        }
        versionFolder = VersionFolderOf(rollbackFolder_);
        journal_.reset();
        state_ = State::kIdle;
    }
    CInstallRecovery::RecoverVersionFolder(versionFolder,
                                           [](const std::string& line) { Log(line); });
}

// saved_ is not consulted, so two calls for one path record two undo steps.
bool CInstallTransaction::RecordRegistration(const std::string& path) {
    MutexLock lock(mutex_);
    if (state_ != State::kOpen && state_ != State::kInstalled) {
        return Fail(ERROR_WRITEFILE, "the install can no longer be changed (it is rolled back)");
    }
    Batch batch;
    NameTarget(Normal(path), batch);
    batch.actions.push_back(std::make_shared<CRestoreActionUnregister>(path));
    return Record(batch);
}

CInstallTransaction::ChangeToken CInstallTransaction::BeginChange() {
    MutexLock lock(mutex_);
    // The deleter does nothing, so a token taken outside a run does not disturb the count even if
    // a run begins before it is released.
    if (state_ == State::kIdle) {
        // No run with rollback: nothing to keep a rollback from.
        return ChangeToken(this, [](CInstallTransaction*) {});
    }
    if (state_ != State::kOpen && state_ != State::kInstalled) {
        return nullptr;
    }
    // Counted until the token is released, when its deleter calls EndChange(). A step has to hold
    // the token for as long as it changes anything, or a rollback could start in the middle.
    ++changes_;
    return ChangeToken(this, [](CInstallTransaction* transaction) { transaction->EndChange(); });
}

void CInstallTransaction::EndChange() {
    {
        MutexLock lock(mutex_);
        --changes_;
    }
    // Notifying after the mutex is released loses nothing, since the waiter checks changes_ under
    // the mutex.
    changesEnded_.NotifyAll();
}

// Logs a failure but, unlike Fail(), leaves errorKind_ alone.
bool CInstallTransaction::AppendMark(JournalRecord record) {
    if (!journal_ || !journal_->Append({std::move(record)})) {
        Log("ERROR: cannot write to the install journal in " + rollbackFolder_ + ": " +
            Reason(File::LastError()));
        return false;
    }
    return true;
}

bool CInstallTransaction::MarkInstalled() {
    MutexLock lock(mutex_);
    if (state_ != State::kOpen) {
        return false;
    }
    state_ = State::kInstalled;
    return AppendMark({"installed", {}});
}

void CInstallTransaction::SyncChangedFileSystems() {
    std::set<uint64_t> done;
    for (const std::string& folder : changedFolders_) {
        // The nearest folder that still exists holds what changed below it.
        std::string existing = folder;
        std::optional<FileStatus> status;
        while (!existing.empty() && !(status = File::Stat(existing))) {
            existing = Parent(existing);
        }
        // Each device is synced once: if "/opt/app" and "/opt/data" are both on device 5, the
        // second insert reports a duplicate and the folder is skipped.
        if (!status || !done.insert(status->device).second) {
            continue;
        }
        File::Open(existing, File::kRead | File::kFolder | File::kFollowLinks).SyncFileSystem();
    }
}

bool CInstallTransaction::Commit() {
    MutexLock lock(mutex_);
    if (state_ != State::kOpen && state_ != State::kInstalled) {
        return false;
    }
    // Synced before the mark, so "committed" never reaches the journal ahead of changes that a
    // power cut could still lose.
    SyncChangedFileSystems();
    state_ = State::kCommitted;
    if (!AppendMark({"committed", {}})) {
        return false;
    }
    journal_->ReleaseReserve();
    if (restore_) {
        // Nothing restores the version a restore left; its backups only take room.
        journal_.reset();
        CInstallRecovery::EmptyRolledBackArea(rollbackFolder_);
    }
    return true;
}

// Nullopt means there is no run; an empty list means the run has already ended and nothing is left
// to undo. Otherwise the caller carries out the steps, reports each to RecordUndone() and finishes
// with EndRollback().
std::optional<std::vector<RestoreActionPtr>> CInstallTransaction::BeginRollback() {
    MutexLock lock(mutex_);
    if (state_ == State::kIdle) {
        return std::nullopt;
    }
    if (state_ == State::kCommitted || state_ == State::kRolledBack) {
        return std::vector<RestoreActionPtr>{};
    }
    state_ = State::kRollingBack;
    // state_ has changed already, so BeginChange() gives no new tokens and the count can only
    // fall. Wait() frees the mutex, which EndChange() needs.
    while (changes_ != 0) {
        changesEnded_.Wait(mutex_);
    }
    Log("rollback of the install journal in " + rollbackFolder_);
    // The result is not checked: the undo goes ahead even if this mark cannot be written.
    AppendMark({"rollback", {std::to_string(ProcessList::CurrentPid())}});
    return CRestoreActionList::Run().Actions();
}

// A lost record does no lasting harm, because an undo step can be carried out again; the result of
// Append() is ignored.
void CInstallTransaction::RecordUndone(size_t index) {
    MutexLock lock(mutex_);
    if (state_ == State::kRollingBack && journal_) {
        journal_->Append({{"undone", {std::to_string(index)}}}, false);
    }
}

void CInstallTransaction::EndRollback(int64_t failedSteps) {
    MutexLock lock(mutex_);
    if (state_ != State::kRollingBack) {
        return;
    }
    File::Unlink(VersionFolderOf(rollbackFolder_) + "restoreinfo.xml");
    SyncChangedFileSystems();
    state_ = State::kRolledBack;
    if (failedSteps > 0) {
        // The backups and the journal stay: the next start's recovery
        // tries the steps that failed once more.
        Log("ERROR: the rollback could not undo " + std::to_string(failedSteps) +
            " changes; the journal is kept for the next start");
        journal_.reset();
        return;
    }
    // The backups go only once the journal says that nothing is left to undo. The other way round,
    // a power cut could leave an unfinished journal whose backups are gone.
    if (AppendMark({"rolledback", {}})) {
        journal_->ReleaseReserve();
        journal_.reset();
        CInstallRecovery::EmptyRolledBackArea(rollbackFolder_);
    }
}

}  // namespace kivora
