#include "install/RestoreReplay.h"

#include <filesystem>
#include <optional>
#include <vector>

#include "core/Messages.h"
#include "core/PathResolver.h"
#include "core/TaskControl.h"
#include "core/TransferWeight.h"
#include "install/CopyFile.h"
#include "install/CopyFolder.h"
#include "install/Registry.h"
#include "platform/File.h"
#include "platform/SharedLibrary.h"

namespace kivora {
namespace fs = std::filesystem;
namespace {

// Marks the end of a failed file copy: every report of that copy was queued
// before it.
constexpr uint32_t kCopyDrained = REFRESH_ID;

bool IsFolderOrMissing(const std::string& path) {
    const std::optional<FileStatus> status = File::Stat(path);
    return !status || status->type == FileType::kFolder;
}

// Removes from `target` every entry that `backup` lacks, so that copying the
// backup back gives the folder as it was. Links are removed, never followed.
void PruneToBackup(const fs::path& target, const fs::path& backup) {
    std::error_code ec;
    std::vector<fs::path> extra;
    for (fs::directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path mirror = backup / it->path().filename();
        std::error_code exists;
        const fs::file_status inBackup = fs::symlink_status(mirror, exists);
        if (!fs::exists(inBackup)) {
            extra.push_back(it->path());
        } else if (it->is_directory(exists) && !it->is_symlink(exists) &&
                   fs::is_directory(inBackup)) {
            PruneToBackup(it->path(), mirror);
        }
    }
    for (const fs::path& path : extra) {
        CPathResolver::DeleteFolderTree(path.string());
    }
}

void RestoreRegistry(const CRestoreActionRegistry& action) {
    std::optional<RegistryPath> path = CRegistry::SplitKey(action.key);
    if (!path) {
        return;
    }
    CRegistry registry;
    if (!action.existed) {
        if (registry.OpenKey(path->root, path->subKey)) {
            registry.DeleteValue(path->valueName);
        }
        return;
    }
    if (registry.OpenKey(path->root, path->subKey) ||
        (registry.CreateKey(path->root, path->subKey) &&
         registry.OpenKey(path->root, path->subKey))) {
        registry.WriteValue(path->valueName, action.previous);
    }
    registry.CloseKey();
}

}  // namespace

int64_t CRestoreReplay::ActionSteps(const CRestoreActionBase& action) {
    if (action.GetKind() == CRestoreActionBase::kCopy) {
        return TransferWeight(PathSize(static_cast<const CRestoreActionCopy&>(action).from));
    }
    return 1;
}

// Undo steps are replayed newest first. Each path keeps only its first backup,
// but a folder backup taken after an earlier change inside that folder holds
// the changed state; replaying newest first puts the earlier, original state
// back last, so every path ends as it was before the update.
CRestoreReplay::CRestoreReplay(std::vector<RestoreActionPtr> actions, int64_t taskNumber)
    : actions_(actions.rbegin(), actions.rend()), taskNumber_(taskNumber) {}

bool CRestoreReplay::InitInstance() {
    totalSteps_ = 0;
    for (const RestoreActionPtr& action : actions_) {
        totalSteps_ += ActionSteps(*action);
    }
    return true;
}

int CRestoreReplay::ExitInstance() {
    for (auto& worker : {fileWorker_, folderWorker_}) {
        if (worker) {
            worker->Quit();
            worker->WaitForever();
        }
    }
    return 0;
}

void CRestoreReplay::OnMessage(const Message& message) {
    switch (message.id) {
        case COMMAND_ID:
            if (CTaskControl::Handle(*this, message.wParam) || message.wParam != COMMAND_START) {
                break;
            }
            if (!BeforeStart()) {
                Quit();
                return;
            }
            index_ = -1;
            NextAction();
            break;
        case TRANSFERPROGRESS_ID:
            if (copying_ && message.wParam > lastCopyValue_) {
                doneSteps_ += message.wParam - lastCopyValue_;
                lastCopyValue_ = message.wParam;
                Report();
            }
            break;
        case STEP_ID:
            if (copying_) {
                StepDone();
            }
            break;
        case ERROR_ID:
            // A folder copy reports each failed file and still ends with
            // STEP_ID; a file copy may or may not send STEP_ID after it.
            if (copying_ && !folderCopy_) {
                CopyFailed();
            }
            break;
        case kCopyDrained:
            if (message.wParam == copySerial_) {
                NextAction();
            }
            break;
        case NEXTRESTOREACTION_ID:
            NextAction();
            break;
        default:
            break;
    }
}

void CRestoreReplay::NextAction() {
    ++index_;
    if (index_ >= static_cast<int>(actions_.size())) {
        PostToOwner(TOTALPROGRESS_ID, 100, 0);
        PostToOwner(TASKCOMPLETE_ID, taskNumber_, 0);
        Quit();
        return;
    }
    Report();
    Perform(*actions_[static_cast<size_t>(index_)]);
}

void CRestoreReplay::Perform(const CRestoreActionBase& action) {
    switch (action.GetKind()) {
        case CRestoreActionBase::kCopy:
            StartCopy(static_cast<const CRestoreActionCopy&>(action));
            return;
        case CRestoreActionBase::kDelete: {
            // A file, a link or a whole folder; a link is removed, never followed.
            CPathResolver::DeleteFolderTree(static_cast<const CRestoreActionDelete&>(action).path);
            break;
        }
        case CRestoreActionBase::kRegistry:
            RestoreRegistry(static_cast<const CRestoreActionRegistry&>(action));
            break;
        case CRestoreActionBase::kUnregister:
            SharedLibrary::CallExport(static_cast<const CRestoreActionUnregister&>(action).path,
                                      "DllUnregisterServer");
            break;
    }
    doneSteps_ += 1;
    Report();
    Post(NEXTRESTOREACTION_ID);
}

void CRestoreReplay::StartCopy(const CRestoreActionCopy& action) {
    lastCopyValue_ = 0;
    copying_ = true;
    ++copySerial_;
    folderCopy_ = IsFolderOrMissing(action.from);
    if (action.mirror && fs::is_directory(action.from)) {
        PruneToBackup(action.to, action.from);
    }
    if (folderCopy_) {
        auto worker = WorkerThread::Create<CCopyFolder>();
        worker->SetOwner(weak_from_this());
        worker->Start();
        folderWorker_ = worker;
        worker->StartFolderCopy(action.from, action.to, false);
    } else {
        auto worker = WorkerThread::Create<CCopyFile>();
        worker->SetOwner(weak_from_this());
        worker->Start();
        fileWorker_ = worker;
        worker->StartCopy(action.from, action.to, false);
    }
}

void CRestoreReplay::StepDone() {
    copying_ = false;
    fileWorker_.reset();
    folderWorker_.reset();
    NextAction();
}

void CRestoreReplay::CopyFailed() {
    copying_ = false;
    // The worker ends right after its last report; once it has, a marker
    // posted now queues behind everything it sent.
    if (fileWorker_) {
        fileWorker_->WaitForever();
        fileWorker_.reset();
    }
    Post(kCopyDrained, copySerial_);
}

void CRestoreReplay::Report() {
    const int64_t percent = totalSteps_ < 1 ? 100 : doneSteps_ * 100 / totalSteps_;
    if (percent != lastPercent_) {
        lastPercent_ = percent;
        PostToOwner(TOTALPROGRESS_ID, percent, 0);
    }
}

}  // namespace kivora
