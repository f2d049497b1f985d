#include "install/InstallItems.h"

#include "core/Log.h"
#include "core/Messages.h"
#include "description/UpdateFile.h"

namespace kivora {

CInstallItems::CInstallItems(std::string className, int64_t subTask)
    : className_(std::move(className)), subTask_(subTask) {}

bool CInstallItems::InitInstance() {
    CLog::Instance().Write(className_ + "::InitInstance()");
    if (!prepared_.load()) {
        PrepareTotalSteps();
    }
    return true;
}

int CInstallItems::ExitInstance() {
    CLog::Instance().Write(className_ + "::ExitInstance()");
    if (backupWorker_) {
        backupWorker_->Quit();
        backupWorker_->WaitForever();
    }
    return 0;
}

void CInstallItems::OnMessage(const Message& message) {
    switch (message.id) {
        case SUBTASKSTART_ID:
            index_ = -1;
            NextItem();
            break;
        case SUBTASKNEXT_ID:
            NextItem();
            break;
        case BACKUPCOMPLETE_ID:
            WriteItem(index_);
            break;
        default:
            break;
    }
}

void CInstallItems::NextItem() {
    ++index_;
    if (index_ >= ItemCount()) {
        PostToOwner(SUBTASKCOMPLETE_ID, subTask_, 0);
        return;
    }
    if (!CUpdateFile::Instance().enableRollback) {
        WriteItem(index_);
        return;
    }
    auto worker = WorkerThread::Create<CBackUp>();
    worker->SetOwner(weak_from_this());
    worker->Start();
    backupWorker_ = worker;
    BackUpItem(*worker, index_);
}

void CInstallItems::StartItem(const std::string& name) {
    progress_.itemName = name;
    progress_.itemSteps = 1;
    progress_.itemDone = 0;
    PostToOwner(progress_.ToMessage());
}

void CInstallItems::RenameItem(const std::string& name) {
    progress_.itemName = name;
    PostToOwner(progress_.ToMessage());
}

void CInstallItems::FinishItem() {
    progress_.cumulative += 1;
    progress_.itemDone = 1;
    PostToOwner(progress_.ToMessage());
    Post(SUBTASKNEXT_ID);
}

}  // namespace kivora
