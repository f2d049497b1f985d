#include "install/UndoStep.h"

#include <optional>
#include <string>
#include <vector>

#include "core/PathResolver.h"
#include "core/TransferWeight.h"
#include "install/FileCopier.h"
#include "install/Registry.h"
#include "platform/File.h"
#include "platform/FileTree.h"
#include "platform/SharedLibrary.h"

namespace kivora {
namespace {

constexpr unsigned kLinkAttempts = 100;

bool IsRealFolder(const std::string& path) {
    const std::optional<FileStatus> status = File::LinkStat(path);
    return status && status->type == FileType::kFolder;
}

bool CopyFile(const std::string& from, const std::string& to, const CUndoStep::Progress& progress) {
    FileCopier copier;
    if (copier.Open(from, to, false, FileCopier::ModeRule::kExact) != FileCopier::Status::Ready) {
        return false;
    }
    return copier.Transfer([&progress](int64_t done, int64_t size) {
        if (progress) {
            progress(done, size);
        }
        return true;
    });
}

// A link made under a temporary name beside `to` and renamed over it, so
// `to` is never missing and never followed.
bool PutLink(const std::string& target, const std::string& to) {
    for (unsigned attempt = 0; attempt < kLinkAttempts; ++attempt) {
        const std::string temporary = File::TemporaryName(to, attempt);
        if (!File::MakeLink(target, temporary)) {
            continue;
        }
        if (File::Rename(temporary, to)) {
            return true;
        }
        File::Unlink(temporary);
        return false;
    }
    return false;
}

// Removes from `target` every entry that `backup` lacks, so that copying the
// backup back gives the folder as it was. Links are removed, never followed.
void PruneToBackup(const std::string& target, const std::string& backup) {
    std::vector<std::string> extra;
    for (const FolderEntry& entry : FileTree::List(target).value_or(std::vector<FolderEntry>())) {
        const std::string path = FileTree::Join(target, entry.name);
        const std::string mirror = FileTree::Join(backup, entry.name);
        const std::optional<FileStatus> inBackup = File::LinkStat(mirror);
        if (!inBackup) {
            extra.push_back(path);
        } else if (entry.type == FileType::kFolder && inBackup->type == FileType::kFolder) {
            PruneToBackup(path, mirror);
        }
    }
    for (const std::string& path : extra) {
        CPathResolver::DeleteFolderTree(path);
    }
}

// Another name of the backup, made beside `to` and renamed over it: no new
// data blocks, and the backup stays.
bool LinkBack(const std::string& from, const std::string& to) {
    const std::optional<FileStatus> backup = File::LinkStat(from);
    const std::optional<FileStatus> live = File::LinkStat(to);
    if (backup && live && backup->device == live->device && backup->inode == live->inode) {
        return true;  // already back (a rename onto the same file would leave the other name)
    }
    for (unsigned attempt = 0; attempt < kLinkAttempts; ++attempt) {
        const std::string temporary = File::TemporaryName(to, attempt);
        if (!File::MakeHardLink(from, temporary)) {
            if (File::LastError().kind == FileError::kExists) {
                continue;
            }
            return false;
        }
        if (File::Rename(temporary, to)) {
            return true;
        }
        File::Unlink(temporary);
        return false;
    }
    return false;
}

bool RestorePath(const std::string& from, const std::string& to,
                 const CUndoStep::Progress& progress, bool keepBackup);

// A whole-folder backup: its folders, files and links, each put back.
bool RestoreFolder(const std::string& from, const std::string& to,
                   const CUndoStep::Progress& progress, bool keepBackup) {
    bool ok = IsRealFolder(to) || CPathResolver::CreateFolderTree(to);
    const std::optional<std::vector<FolderEntry>> entries = FileTree::List(from);
    for (const FolderEntry& entry : entries.value_or(std::vector<FolderEntry>())) {
        ok = RestorePath(FileTree::Join(from, entry.name), to + "/" + entry.name, progress,
                         keepBackup) &&
             ok;
    }
    return ok && entries.has_value();
}

bool RestorePath(const std::string& from, const std::string& to,
                 const CUndoStep::Progress& progress, bool keepBackup) {
    const std::optional<FileStatus> backup = File::LinkStat(from);
    if (!backup) {
        return true;  // nothing was saved: nothing to put back
    }
    if (backup->type == FileType::kFolder) {
        return RestoreFolder(from, to, progress, keepBackup);
    }
    // Before the run a file or link was here: a folder in its place is new.
    if (IsRealFolder(to)) {
        CPathResolver::DeleteFolderTree(to);
    }
    // On the same volume the backup itself goes back: a rename allocates
    // nothing, so an undo works on a full volume, and it is atomic. Elsewhere
    // (EXDEV) the backup is copied.
    if (keepBackup ? backup->type == FileType::kRegular && LinkBack(from, to)
                   : File::Rename(from, to)) {
        return true;
    }
    if (backup->type == FileType::kLink) {
        const std::optional<std::string> target = File::ReadLink(from);
        return target && PutLink(*target, to);
    }
    return CopyFile(from, to, progress);
}

// The folder that was at the path: made again when the run removed it, and
// given its mode back. What stands in its place (a file or link) goes.
bool RestoreFolderEntry(const CRestoreActionFolder& action) {
    const std::optional<FileStatus> status = File::LinkStat(action.path);
    if (status && status->type != FileType::kFolder) {
        File::Unlink(action.path);
    }
    if (!status || status->type != FileType::kFolder) {
        if (!CPathResolver::CreateFolderTree(action.path)) {
            return false;
        }
    }
    return IsRealFolder(action.path) && File::SetMode(action.path, action.mode);
}

bool RestoreRegistry(const CRestoreActionRegistry& action) {
    std::optional<RegistryPath> path = CRegistry::SplitKey(action.key);
    if (!path) {
        return false;
    }
    CRegistry registry;
    if (!action.existed) {
        bool ok = !registry.OpenKey(path->root, path->subKey) ||
                  registry.DeleteValue(path->valueName) || !registry.ReadValue(path->valueName);
        registry.CloseKey();
        if (std::optional<RegistryPath> created = CRegistry::SplitKey(action.createdKey + "\\")) {
            ok = (!registry.OpenKey(created->root, created->subKey) ||
                  registry.DeleteKey(created->root, created->subKey)) &&
                 ok;
        }
        return ok;
    }
    bool ok = (registry.OpenKey(path->root, path->subKey) ||
               (registry.CreateKey(path->root, path->subKey) &&
                registry.OpenKey(path->root, path->subKey))) &&
              registry.WriteValue(path->valueName, action.previous);
    registry.CloseKey();
    return ok;
}

}  // namespace

int64_t CUndoStep::Steps(const CRestoreActionBase& action) {
    if (action.GetKind() == CRestoreActionBase::kCopy) {
        return TransferWeight(PathSize(static_cast<const CRestoreActionCopy&>(action).from));
    }
    return 1;
}

bool CUndoStep::Perform(const CRestoreActionBase& action, const Progress& progress,
                        bool keepBackup) {
    switch (action.GetKind()) {
        case CRestoreActionBase::kCopy: {
            const auto& copy = static_cast<const CRestoreActionCopy&>(action);
            if (copy.mirror && IsRealFolder(copy.from) && IsRealFolder(copy.to)) {
                PruneToBackup(copy.to, copy.from);
            }
            return RestorePath(copy.from, copy.to, progress, keepBackup);
        }
        case CRestoreActionBase::kDelete: {
            // A file, a link or a whole folder; a link is removed, never followed.
            const std::string& path = static_cast<const CRestoreActionDelete&>(action).path;
            CPathResolver::DeleteFolderTree(path);
            return !File::LinkStat(path);
        }
        case CRestoreActionBase::kRegistry:
            return RestoreRegistry(static_cast<const CRestoreActionRegistry&>(action));
        case CRestoreActionBase::kFolder:
            return RestoreFolderEntry(static_cast<const CRestoreActionFolder&>(action));
        case CRestoreActionBase::kUnregister:
            SharedLibrary::CallExport(static_cast<const CRestoreActionUnregister&>(action).path,
                                      "DllUnregisterServer");
            return true;
    }
    return false;
}

}  // namespace kivora
