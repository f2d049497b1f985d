#include "install/BackUp.h"

#include "core/Log.h"
#include "core/Messages.h"
#include "core/PathResolver.h"
#include "description/RestoreInfo.h"
#include "install/CopyFile.h"
#include "install/CopyFolder.h"
#include "install/Registry.h"
#include "platform/File.h"

namespace kivora {
namespace {

bool Exists(const std::string& path) {
    return File::LinkStat(path).has_value();
}

}  // namespace

std::string CBackUp::BackupPath(const std::string& path) {
    const std::string& rollback = CPathResolver::Instance().RollbackFolder();
    if (rollback.empty() || path.empty()) {
        return {};
    }
    std::string full = CPathResolver::FullPath(path);
    std::string folder = rollback.back() == '/' ? rollback : rollback + "/";
    return folder + full.substr(1);
}

bool CBackUp::InitInstance() {
    CLog::Instance().Write("CBackUp::InitInstance");
    return true;
}

int CBackUp::ExitInstance() {
    CLog::Instance().Write("CBackUp::ExitInstance");
    if (copyWorker_) {
        copyWorker_->Quit();
        copyWorker_->WaitForever();
    }
    return 0;
}

void CBackUp::Complete() {
    Post(BACKUPCOMPLETE_ID);  // handled on the worker's thread, which reports once
}

void CBackUp::BackUpFile(const std::string& path) {
    CLog::Instance().Write("BACKUP: start backup of file " + path);
    CRestoreActionList& run = CRestoreActionList::Run();
    if (run.CoversPath(path)) {
        Complete();
        return;
    }
    if (!Exists(path)) {
        run.Add(std::make_shared<CRestoreActionDelete>(path));
        Complete();
        return;
    }
    path_ = path;
    backup_ = BackupPath(path);
    if (backup_.empty() || !CPathResolver::CreateFolderTree(CPathResolver::FolderPart(backup_))) {
        Complete();
        return;
    }
    auto worker = WorkerThread::Create<CCopyFile>();
    worker->SetOwner(weak_from_this());
    worker->Start();
    copyWorker_ = worker;
    worker->StartCopy(path_, backup_, false);
    run.Add(std::make_shared<CRestoreActionCopy>(backup_, path_));
}

void CBackUp::BackUpFolder(const std::string& path) {
    CLog::Instance().Write("BACKUP: start backup of folder " + path);
    CRestoreActionList& run = CRestoreActionList::Run();
    if (run.CoversPath(path)) {
        Complete();
        return;
    }
    if (!Exists(path)) {
        run.Add(std::make_shared<CRestoreActionDelete>(path));
        Complete();
        return;
    }
    path_ = path;
    backup_ = BackupPath(path);
    folder_ = true;
    if (backup_.empty()) {
        Complete();
        return;
    }
    auto worker = WorkerThread::Create<CCopyFolder>();
    worker->SetOwner(weak_from_this());
    worker->Start();
    copyWorker_ = worker;
    worker->StartFolderCopy(path_, backup_, false);
}

void CBackUp::BackUpRegistration(const std::string& path) {
    CRestoreActionList::Run().Add(std::make_shared<CRestoreActionUnregister>(path));
    Complete();
}

void CBackUp::BackUpRegistryValue(const std::string& key) {
    // An unknown root is never written, so there is nothing to undo.
    if (std::optional<RegistryPath> split = CRegistry::SplitKey(key)) {
        CRegistry registry;
        std::optional<RegValue> previous;
        if (registry.OpenKey(split->root, split->subKey)) {
            previous = registry.ReadValue(split->valueName);
            registry.CloseKey();
        }
        CRestoreActionList::Run().Add(previous
                                          ? std::make_shared<CRestoreActionRegistry>(key, *previous)
                                          : CRestoreActionRegistry::Missing(key));
    }
    Complete();
}

void CBackUp::OnMessage(const Message& message) {
    switch (message.id) {
        case TRANSFERPROGRESS_ID:
            if (!completed_) {
                PostToOwner(BACKUPPROGRESS_ID, message.wParam, message.lParam);
            }
            break;
        case STEP_ID:
            CRestoreActionList::Run().Add(
                std::make_shared<CRestoreActionCopy>(backup_, path_, /*mirror=*/folder_));
            Post(BACKUPCOMPLETE_ID);
            break;
        case ERROR_ID:
            // A folder copy goes on after a failed file and ends with STEP_ID;
            // a failed file copy lets the change go ahead without its backup.
            if (!folder_) {
                Post(BACKUPCOMPLETE_ID);
            }
            break;
        case BACKUPCOMPLETE_ID:
            if (!completed_) {
                completed_ = true;
                PostToOwner(BACKUPCOMPLETE_ID, 0, 0);
                Quit();
            }
            break;
        default:
            break;
    }
}

}  // namespace kivora
