#include "install/InstallFiles.h"

#include "core/Log.h"
#include "core/Messages.h"
#include "core/PathResolver.h"
#include "core/Settings.h"
#include "core/TransferWeight.h"
#include "description/UpdateFile.h"
#include "install/BackUp.h"
#include "install/CopyFile.h"
#include "install/InstallTexts.h"
#include "platform/File.h"
#include "platform/FileAttributes.h"
#include "platform/ProcessLauncher.h"
#include "platform/SharedLibrary.h"

namespace kivora {
namespace {

bool Is(const FileAction& action, const char* type) {
    return action.type == type;
}

bool PathExists(const std::string& path) {
    return File::Stat(path).has_value();
}

// Deletes a file; a folder is left alone.
void DeleteFileOnly(const std::string& path) {
    File::Unlink(path);
}

bool RegisterLibrary(const std::string& path) {
    std::optional<int32_t> result = SharedLibrary::CallExport(path, "DllRegisterServer");
    return result && *result >= 0;
}

}  // namespace

int64_t CInstallFiles::ActionSteps(const FileAction& action) {
    if (Is(action, FileAction::kRun) || Is(action, FileAction::kRegister) ||
        Is(action, FileAction::kSetFileAttr) || Is(action, FileAction::kDelete)) {
        return 1;
    }
    if (Is(action, FileAction::kCopy)) {
        return TransferWeight(PathSize(action.oldLocation));
    }
    if (Is(action, FileAction::kUnzip)) {
        CUnzipper unzipper;
        return unzipper.OpenArchive(action.location) ? unzipper.GetEntryCount() : 0;
    }
    return 0;
}

int64_t CInstallFiles::BackupSteps(const FileAction& action) {
    if (Is(action, FileAction::kCopy)) {
        return TransferWeight(PathSize(action.newLocation));
    }
    if (Is(action, FileAction::kUnzip)) {
        return TransferWeight(PathSize(action.destination));
    }
    if (Is(action, FileAction::kDelete) || Is(action, FileAction::kRegister)) {
        return 1;
    }
    return 0;
}

bool CInstallFiles::InitInstance() {
    CLog::Instance().Write("CInstallFiles::InitInstance()");
    if (!prepared_.load()) {
        PrepareTotalSteps();
    }
    return true;
}

void CInstallFiles::PrepareTotalSteps() {
    const CUpdateFile& update = CUpdateFile::Instance();
    int64_t total = 0;
    for (int i = 0; i < update.FileCount(); ++i) {
        const CFileData& file = *update.File(i);
        if (!file.needsUpdate) {
            continue;
        }
        for (const FileAction& action : file.actions) {
            total += ActionSteps(action) + (update.enableRollback ? BackupSteps(action) : 0);
        }
    }
    totalSteps_.store(total);
    prepared_.store(true);
}

int CInstallFiles::ExitInstance() {
    CLog::Instance().Write("CInstallFiles::ExitInstance()");
    unzipper_.CloseArchive();
    for (auto& worker : {copyWorker_, backupWorker_}) {
        if (worker) {
            worker->Quit();
            worker->WaitForever();
        }
    }
    return 0;
}

const CFileData& CInstallFiles::CurrentFile() const {
    return *CUpdateFile::Instance().File(fileIndex_);
}

const FileAction& CInstallFiles::CurrentAction() const {
    return CurrentFile().actions.at(static_cast<size_t>(actionIndex_));
}

void CInstallFiles::OnMessage(const Message& message) {
    switch (message.id) {
        case SUBTASKSTART_ID:
            fileIndex_ = -1;
            NextFile();
            break;
        case SUBTASKNEXT_ID:
            NextFile();
            break;
        case NEXTFILEACTION_ID:
        case CONTINUE_ID:
            NextAction();
            break;
        case TRANSFERPROGRESS_ID:
        case BACKUPPROGRESS_ID:
            progress_.cumulative += message.wParam - progress_.itemDone;
            progress_.itemDone = message.wParam;
            Report();
            break;
        case STEP_ID:
            progress_.cumulative += progress_.itemSteps - progress_.itemDone;
            progress_.itemDone = progress_.itemSteps;
            Report();
            NextAction();
            break;
        case BACKUPCOMPLETE_ID:
            progress_.cumulative += message.wParam - progress_.itemDone;
            progress_.itemDone = progress_.itemSteps;
            Perform(CurrentAction());
            break;
        case TRANSFERSTEP_ID:
            ExtractNextEntry();
            break;
        case ERROR_ID:
            PostToOwner(message);
            break;
        case QUESTIONANSWER_ID:
            OnAnswer(message.wParam, message.lParam);
            break;
        default:
            break;
    }
}

void CInstallFiles::NextFile() {
    const CUpdateFile& update = CUpdateFile::Instance();
    for (;;) {
        ++fileIndex_;
        if (fileIndex_ >= update.FileCount()) {
            PostToOwner(SUBTASKCOMPLETE_ID, SUBTASK_FILES, 0);
            return;
        }
        const CFileData& file = CurrentFile();
        if (!file.needsUpdate) {
            continue;
        }
        progress_.itemDone = 0;
        progress_.itemSteps = 0;
        for (const FileAction& action : file.actions) {
            progress_.itemSteps +=
                ActionSteps(action) + (update.enableRollback ? BackupSteps(action) : 0);
        }
        actionIndex_ = -1;
        NextAction();
        return;
    }
}

void CInstallFiles::NextAction() {
    ++actionIndex_;
    if (actionIndex_ >= static_cast<int>(CurrentFile().actions.size())) {
        NextFile();
        return;
    }
    const FileAction& action = CurrentAction();
    const bool backedUp = Is(action, FileAction::kCopy) || Is(action, FileAction::kDelete) ||
                          Is(action, FileAction::kUnzip) || Is(action, FileAction::kRegister);
    if (backedUp && CUpdateFile::Instance().enableRollback) {
        StartBackup(action);
    } else if (backedUp || Is(action, FileAction::kRun) || Is(action, FileAction::kSetFileAttr)) {
        Perform(action);
    } else {
        Post(NEXTFILEACTION_ID);
    }
}

void CInstallFiles::StartItem(const std::string& name, int64_t steps) {
    progress_.itemName = name;
    progress_.itemSteps = steps;
    progress_.itemDone = 0;
    Report();
}

void CInstallFiles::Report() {
    PostToOwner(progress_.ToMessage());
}

// One step done for an action of one step, then on to the next action.
void CInstallFiles::CountDone() {
    progress_.cumulative += 1;
    progress_.itemDone = progress_.itemSteps;
    Report();
    NextAction();
}

void CInstallFiles::Stop(int64_t errorKind) {
    PostToOwner(ERROR_ID, errorKind, 0);
}

void CInstallFiles::StartBackup(const FileAction& action) {
    StartItem(InstallText(IDS_ACTION_BACKUP, CurrentFile().name), BackupSteps(action));
    auto worker = WorkerThread::Create<CBackUp>();
    worker->SetOwner(weak_from_this());
    worker->Start();
    backupWorker_ = worker;
    if (Is(action, FileAction::kCopy)) {
        worker->BackUpFile(action.newLocation);
    } else if (Is(action, FileAction::kDelete)) {
        worker->BackUpFile(action.location);
    } else if (Is(action, FileAction::kUnzip)) {
        worker->BackUpFolder(action.destination);
    } else {
        worker->BackUpRegistration(action.location);
    }
}

void CInstallFiles::Perform(const FileAction& action) {
    if (Is(action, FileAction::kCopy)) {
        Copy(action);
    } else if (Is(action, FileAction::kDelete)) {
        Delete(action);
    } else if (Is(action, FileAction::kRun)) {
        Run(action);
    } else if (Is(action, FileAction::kUnzip)) {
        Unzip(action);
    } else if (Is(action, FileAction::kSetFileAttr)) {
        StartItem(InstallText(IDS_ACTION_SETFILEATTR, CurrentFile().name), ActionSteps(action));
        FileAttributes::Set(action.location, action.attributes);
        CountDone();
    } else if (Is(action, FileAction::kRegister)) {
        Register(action);
    }
}

void CInstallFiles::Copy(const FileAction& action) {
    StartItem(InstallText(IDS_ACTION_COPY, CurrentFile().name), ActionSteps(action));
    auto worker = WorkerThread::Create<CCopyFile>();
    worker->SetOwner(weak_from_this());
    worker->Start();
    copyWorker_ = worker;
    worker->StartCopy(action.oldLocation, action.newLocation, !action.overwrite);
}

void CInstallFiles::Delete(const FileAction& action) {
    StartItem(InstallText(IDS_ACTION_DELETE, CurrentFile().name), ActionSteps(action));
    if (action.askUser) {
        waitingFor_ = QUESTION_DELETEFILE;
        PostToOwner(QUESTION_ID, QUESTION_DELETEFILE, 0, action.location);
        return;
    }
    DeleteFileOnly(action.location);
    CountDone();
}

void CInstallFiles::Run(const FileAction& action) {
    StartItem(InstallText(IDS_ACTION_RUN, CurrentFile().name), ActionSteps(action));
    const bool web = CSettings::LooksLikeWebAddress(action.location);
    if (!web && !PathExists(action.location)) {
        Stop(ERROR_FILENOTFOUND);
        return;
    }
    const std::string folder = CPathResolver::FolderPart(action.location);
    ProcessLauncher::Result result =
        web ? ProcessLauncher::Open(action.location, action.wait)
            : ProcessLauncher::Start(action.location, action.parameters, action.wait,
                                     folder == action.location ? "" : folder);
    if (!result.started) {
        Stop(ERROR_RUNFILE);
        return;
    }
    CountDone();
}

void CInstallFiles::Unzip(const FileAction& action) {
    StartItem(InstallText(IDS_ACTION_UNZIP, CurrentFile().name), ActionSteps(action));
    if (!unzipper_.OpenArchive(action.location)) {
        CLog::Instance().Write("ERROR: cannot open archive " + action.location);
        Stop(ERROR_UNZIPFILE);
        return;
    }
    unzipDestination_ = action.destination;
    firstEntry_ = true;
    Post(TRANSFERSTEP_ID);
}

// One entry per message, so pause and quit are honoured between entries.
void CInstallFiles::ExtractNextEntry() {
    const bool more = firstEntry_ ? unzipper_.GoToFirstEntry() : unzipper_.GoToNextEntry();
    firstEntry_ = false;
    if (!more) {
        unzipper_.CloseArchive();
        CountDone();
        return;
    }
    if (!unzipper_.ExtractCurrentEntry(unzipDestination_, false)) {
        CLog::Instance().Write("ERROR: unzip " + unzipper_.LastError());
        unzipper_.CloseArchive();
        Stop(ERROR_UNZIPFILE);
        return;
    }
    progress_.itemDone += 1;
    progress_.cumulative += 1;
    Report();
    Post(TRANSFERSTEP_ID);
}

void CInstallFiles::Register(const FileAction& action) {
    StartItem(InstallText(IDS_ACTION_REGISTER, CurrentFile().name), ActionSteps(action));
    if (action.askUser) {
        waitingFor_ = QUESTION_REGISTERFILE;
        PostToOwner(QUESTION_ID, QUESTION_REGISTERFILE, 0, action.location);
        return;
    }
    RegisterLibrary(action.location);
    CountDone();
}

void CInstallFiles::OnAnswer(int64_t question, int64_t answer) {
    if (question != waitingFor_ || question == 0) {
        return;
    }
    waitingFor_ = 0;
    const FileAction& action = CurrentAction();
    if (question == QUESTION_DELETEFILE) {
        if (answer == ANSWER_YES) {
            DeleteFileOnly(action.location);
        }
        CountDone();
        return;
    }
    if (answer != ANSWER_YES || RegisterLibrary(action.location)) {
        CountDone();
        return;
    }
    progress_.cumulative += 1;
    progress_.itemDone = progress_.itemSteps;
    Report();
    PostToOwner(REGISTERRESULT_ID, 0, 0);
}

}  // namespace kivora
