/*
 * Finds runs whose journal was not closed and undoes them from what the journal says.
 * RecoverApplication() goes through the folders that share a parent with the updater's temporary
 * folder and hands each to RecoverVersionFolder(), which replays the undo steps newest first,
 * passing over those already marked undone and those that fail the path check. The folders it
 * touches are collected on the way and then drive the removal of temporary files and the sync. The
 * closing order is fixed: sync the file systems, record "rolledback", and only then delete the
 * backups.
 */
#include "install/InstallRecovery.h"

#include <optional>
#include <set>
#include <vector>

#include "core/PathResolver.h"
#include "install/InstallJournal.h"
#include "install/UndoStep.h"
#include "platform/File.h"
#include "platform/FileTree.h"
#include "platform/ProcessList.h"
#include "platform/RegistryStore.h"

namespace kivora {
namespace {

// Lets paths be compared whatever slashes they end in: "/a//" becomes "/a", while "/" and an empty
// path stay as they are.
std::string WithoutSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The paths an undo step puts back or removes.
std::string TargetOf(const CRestoreActionBase& action) {
    switch (action.GetKind()) {
        case CRestoreActionBase::kCopy:
            return static_cast<const CRestoreActionCopy&>(action).to;
        case CRestoreActionBase::kDelete:
            return static_cast<const CRestoreActionDelete&>(action).path;
        case CRestoreActionBase::kFolder:
            return static_cast<const CRestoreActionFolder&>(action).path;
        default:
            return {};
    }
}

// `path` is `folder` or lies below it; the root is no folder a run names.
bool IsUnder(const std::string& path, const std::string& folder) {
    // The slash after the prefix decides: "/opt/app/x" is under "/opt/app", but "/opt/app2" is
    // not, though it starts with the same characters.
    return folder.size() > 1 && folder[0] == '/' &&
           (path == folder ||
            (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
             path[folder.size()] == '/'));
}

// With no folders the answer is false, so the file steps of a journal that names no targets are
// all skipped.
bool IsUnderAny(const std::string& path, const std::vector<std::string>& folders) {
    const std::string full = WithoutSlash(CPathResolver::FullPath(path));
    for (const std::string& folder : folders) {
        if (IsUnder(full, WithoutSlash(folder))) {
            return true;
        }
    }
    return false;
}

// Whether an undo step of a journal found on the disk stays within the run:
// the paths it changes lie in the folders the journal names as the run's
// targets, and a backup it puts back lies in the journal's own folder. A
// journal planted or damaged otherwise could name any path.
bool StaysWithinTheRun(const CRestoreActionBase& action, const JournalState& state,
                       const std::string& rollbackFolder) {
    switch (action.GetKind()) {
        case CRestoreActionBase::kCopy: {
            const auto& copy = static_cast<const CRestoreActionCopy&>(action);
            return IsUnderAny(copy.to, state.targets) &&
                   IsUnderAny(copy.from, {WithoutSlash(rollbackFolder)});
        }
        case CRestoreActionBase::kDelete:
            return IsUnderAny(static_cast<const CRestoreActionDelete&>(action).path, state.targets);
        case CRestoreActionBase::kFolder:
            return IsUnderAny(static_cast<const CRestoreActionFolder&>(action).path, state.targets);
        case CRestoreActionBase::kUnregister:
            return IsUnderAny(static_cast<const CRestoreActionUnregister&>(action).path,
                              state.targets);
        case CRestoreActionBase::kRegistry:
            break;
    }
    return true;
}

// A temporary file of File::TemporaryName() made by process `pid`:
// "." + name + ".tmp-" + pid + "-" + attempt.
bool IsTemporaryOf(const std::string& name, int64_t pid) {
    // The dash after the id keeps process 1 from matching files of process 12. For 12,
    // ".a.tmp-12-3" has the mark at 2 and "3" as its attempt; a name that begins with the mark
    // itself is refused.
    const std::string mark = ".tmp-" + std::to_string(pid) + "-";
    const size_t at = name.rfind(mark);
    if (name.empty() || name[0] != '.' || at == std::string::npos || at == 0) {
        return false;
    }
    const std::string attempt = name.substr(at + mark.size());
    return !attempt.empty() && attempt.find_first_not_of("0123456789") == std::string::npos;
}

// A file is counted once, by the first id that matches and lets it be removed. A folder that
// cannot be listed counts as empty.
int RemoveTemporaries(const std::set<std::string>& folders, const std::vector<int64_t>& pids) {
    int removed = 0;
    for (const std::string& folder : folders) {
        for (const FolderEntry& entry :
             FileTree::List(folder).value_or(std::vector<FolderEntry>())) {
            const std::string& name = entry.name;
            for (int64_t pid : pids) {
                if (IsTemporaryOf(name, pid) && File::Unlink(FileTree::Join(folder, name))) {
                    ++removed;
                    break;
                }
            }
        }
    }
    return removed;
}

// Several folders can share a file system, so each device is synced through the first of its
// folders; a folder that cannot be examined is passed over.
void SyncFileSystems(const std::set<std::string>& folders) {
    std::set<uint64_t> done;
    for (const std::string& folder : folders) {
        const std::optional<FileStatus> status = File::Stat(folder);
        if (status && done.insert(status->device).second) {
            File::Open(folder, File::kRead | File::kFolder | File::kFollowLinks).SyncFileSystem();
        }
    }
}

}  // namespace

CInstallRecovery::Result CInstallRecovery::RecoverVersionFolder(const std::string& versionFolder,
                                                                const LogLine& log) {
    Result result;
    const std::string folder = WithoutSlash(versionFolder) + "/";
    const std::string journalPath = folder + "rollback/" + CInstallJournal::kFileName;
    const std::optional<JournalState> state = CInstallJournal::Load(journalPath);
    if (!state || !state->Unfinished()) {
        return result;
    }
    const std::string run = state->restore ? "restore" : "install";
    log("found an unfinished " + run + " of " + state->application + " (installed version " +
        state->versionBefore + ") in " + folder + ", rolling it back");
    // A journal that cannot be opened does not stop the rollback: the steps come from the state
    // loaded above.
    std::unique_ptr<CInstallJournal> journal = CInstallJournal::Reopen(journalPath);
    if (!journal || !journal->Append({{"rollback", {std::to_string(ProcessList::CurrentPid())}}})) {
        log("WARNING: cannot write to the install journal " + journalPath +
            "; the rollback is not recorded and will run again at the next start");
    }
    std::set<std::string> folders = {WithoutSlash(folder)};
    int failed = 0;
    // Three steps run as 2, 1, 0, and an empty list not at all. A later change may build on an
    // earlier one, so the newest has to be undone first.
    for (size_t i = state->actions.size(); i-- > 0;) {
        const CRestoreActionBase& action = *state->actions[i];
        // A step a rollback has undone may not be repeatable (its backup was
        // renamed back); one that failed there was left unmarked for this.
        if (state->undone.contains(i)) {
            continue;
        }
        // A rejected step gets no "undone" mark, and the older steps still run.
        if (!StaysWithinTheRun(action, *state, folder + "rollback")) {
            ++failed;
            log("WARNING: undo step " + std::to_string(i) +
                " names a path outside the folders of the run; skipped: " + action.Line());
            continue;
        }
        if (!CUndoStep::Perform(action)) {
            ++failed;
            log("WARNING: undo step " + std::to_string(i) + " failed: " + action.Line());
        }
        if (journal) {
            journal->Append({{"undone", {std::to_string(i)}}}, false);
        }
        const std::string target = TargetOf(action);
        // The parent is collected because leftovers are looked for beside the target, and the
        // target itself may be gone after a delete.
        if (!target.empty()) {
            folders.insert(CPathResolver::FolderPart(WithoutSlash(target)));
        }
        result.ownFilesRestored = result.ownFilesRestored || action.Own();
        // TargetOf() gives no path for a registry step, so the store's folder is added here to be
        // searched and synced as well.
        if (action.GetKind() == CRestoreActionBase::kRegistry) {
            folders.insert(WithoutSlash(RegistryStore::Folder()));
        }
    }
    // The state was loaded before this process added its "rollback" record, so the ids are those
    // of the processes that worked on the run earlier.
    const int temporaries = RemoveTemporaries(folders, state->processes);
    File::Unlink(folder + "restoreinfo.xml");
    // The undone changes must reach the disk before "rolledback" does. Otherwise a power cut could
    // leave a closed journal over a half-finished rollback, which no later start would repeat.
    SyncFileSystems(folders);
    // Backups are deleted only once the closing record is durable, because until then another
    // start may still need them. If it cannot be written, they stay.
    if (journal && journal->Append({{"rolledback", {}}})) {
        journal->ReleaseReserve();
        journal.reset();
        EmptyRolledBackArea(folder + "rollback/");
    }
    result.rolledBack = 1;
    // The total counts the recorded steps, including those an earlier rollback had already undone.
    log("rolled back the unfinished " + run + " of " + state->application + ": " +
        std::to_string(state->actions.size()) + " undo steps (" + std::to_string(failed) +
        " failed), " + std::to_string(temporaries) + " temporary files removed");
    return result;
}

// Keeps the journal, whose closing record tells the next start that nothing is left to undo. One
// surviving entry makes the result false for good; LinkStat() also notices a link whose target is
// gone.
bool CInstallRecovery::EmptyRolledBackArea(const std::string& rollbackFolder) {
    const std::string folder = WithoutSlash(rollbackFolder);
    bool ok = true;
    for (const FolderEntry& entry : FileTree::List(folder).value_or(std::vector<FolderEntry>())) {
        if (entry.name != CInstallJournal::kFileName) {
            const std::string path = FileTree::Join(folder, entry.name);
            CPathResolver::DeleteFolderTree(path);
            ok = !File::LinkStat(path) && ok;
        }
    }
    return ok;
}

CInstallRecovery::Result CInstallRecovery::RecoverApplication(const LogLine& log) {
    Result result;
    const std::string versionFolder = WithoutSlash(CPathResolver::Instance().UpdaterTempFolder());
    // From "/a/b/" the folder becomes "/a/b" and the parent to search "/a". A path without a slash
    // names no parent, so nothing is recovered.
    const size_t slash = versionFolder.rfind('/');
    if (versionFolder.empty() || slash == std::string::npos) {
        return result;
    }
    const std::string parent = versionFolder.substr(0, slash);
    std::vector<std::string> folders;
    for (const FolderEntry& entry : FileTree::List(parent).value_or(std::vector<FolderEntry>())) {
        // A link is not followed: it could lead anywhere.
        if (entry.type == FileType::kFolder) {
            folders.push_back(FileTree::Join(parent, entry.name));
        }
    }
    for (const std::string& folder : folders) {
        const Result one = RecoverVersionFolder(folder, log);
        // The counts add up, while one folder with own files is enough to set the flag.
        result.rolledBack += one.rolledBack;
        result.ownFilesRestored = result.ownFilesRestored || one.ownFilesRestored;
    }
    return result;
}

}  // namespace kivora
