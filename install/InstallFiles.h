// CInstallFiles: the first install sub-thread. Walks the files of the update
// that need it and carries out each file's actions in order (copy, delete,
// run, unzip, setfileattr, register), backing each change up first when
// rollback is enabled.
//
// Reports to its owner (the install task): SUBTASKPROGRESS_ID (a
// SubTaskProgress record) whenever an item starts or advances; QUESTION_ID 1
// (delete) or 3 (register) with the action's location as text;
// REGISTERRESULT_ID (0, 0) after a failed registration the user asked for;
// ERROR_ID (kind, lParam 0) after which the walk stops; SUBTASKCOMPLETE_ID
// (0, 0) at the end.
//
// Threads: everything runs on its own thread; TotalSteps() may be read from
// any thread once the thread has started.
#pragma once

#include <atomic>
#include <memory>

#include "description/UpdateRecords.h"
#include "install/SubTaskProgress.h"
#include "install/Unzipper.h"
#include "platform/WorkerThread.h"

namespace kivora {

class CInstallFiles : public WorkerThread {
  public:
    int64_t TotalSteps() const { return totalSteps_.load(); }
    // Counts the steps from the model. An owner that adds totals calls it
    // before Start(), so the total is known before any progress is relayed;
    // otherwise the thread counts them when it starts.
    void PrepareTotalSteps();

    // Steps of an action and of its backup (transfer weights, entry counts, 1).
    static int64_t ActionSteps(const FileAction& action);
    static int64_t BackupSteps(const FileAction& action);

  protected:
    bool InitInstance() override;
    void OnMessage(const Message& message) override;
    int ExitInstance() override;

  private:
    const FileAction& CurrentAction() const;
    const CFileData& CurrentFile() const;
    void NextFile();
    void NextAction();
    void StartItem(const std::string& name, int64_t steps);
    void Report();
    void CountDone();
    void Perform(const FileAction& action);
    void StartBackup(const FileAction& action);
    void Copy(const FileAction& action);
    void Delete(const FileAction& action);
    void Run(const FileAction& action);
    void Unzip(const FileAction& action);
    void ExtractNextEntry();
    void Register(const FileAction& action);
    void OnAnswer(int64_t question, int64_t answer);
    void Stop(int64_t errorKind);

    std::atomic<int64_t> totalSteps_{0};
    std::atomic<bool> prepared_{false};
    SubTaskProgress progress_;
    int fileIndex_ = -1;
    int actionIndex_ = -1;
    int64_t waitingFor_ = 0;  // the question asked, 0 when none
    bool firstEntry_ = true;
    CUnzipper unzipper_;
    std::string unzipDestination_;
    std::shared_ptr<WorkerThread> copyWorker_;
    std::shared_ptr<WorkerThread> backupWorker_;
};

}  // namespace kivora
