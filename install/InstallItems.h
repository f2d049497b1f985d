// CInstallItems: the walk shared by the three install sub-threads (files,
// INI, registry). A sub-thread makes its install steps (CInstallStep) from the
// model, each with the name its item shows, and carries them out one after
// the other; with rollback enabled a CBackUp worker first records each
// step's undo, and the change is made only when that succeeded.
//
// Reports to its owner (the install task): SUBTASKPROGRESS_ID (a
// SubTaskProgress record) whenever an item starts or advances; the steps'
// questions and REGISTERRESULT_ID; ERROR_ID (kind, 0, text) when a step
// fails or its backup cannot be made, after which the walk stops;
// SUBTASKCOMPLETE_ID (the sub-task number, 0) at the end. A walk that finds
// a rollback begun stops without a report.
//
// Threads: everything runs on its own thread; TotalSteps() may be read from
// any thread once the steps are made, BackupCopyBytes() before the walk
// starts.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "description/RunState.h"
#include "install/InstallStep.h"
#include "install/StepHost.h"
#include "install/SubTaskProgress.h"
#include "platform/WorkerThread.h"

namespace kivora {

class CInstallItems : public WorkerThread, private CStepHost {
  public:
    int64_t TotalSteps() const { return totalSteps_.load(); }
    // Makes the steps and counts them. An owner that adds totals calls it
    // before Start(), so the total is known before any progress is relayed;
    // otherwise the thread makes them when it starts.
    void PrepareTotalSteps();
    // The bytes the backups of all steps would copy, as things are now.
    int64_t BackupCopyBytes() const;
    void AddNewFiles(CSpaceNeeds& needs) const;

  protected:
    struct Entry {
        std::string name;  // fills the item texts' "%s"
        std::shared_ptr<CInstallStep> step;
    };

    CInstallItems(RunState run, std::string className, int64_t subTask);

    virtual std::vector<Entry> MakeSteps() const = 0;
    const RunState& Run() const { return run_; }

    bool InitInstance() override;
    void OnMessage(const Message& message) override;
    int ExitInstance() override;

  private:
    void NextStep();
    void StartBackup();
    void Handle(StepStatus status);
    void Report();
    CInstallStep& Current() const { return *entries_[static_cast<size_t>(index_)].step; }

    void StartItem(TextId text, int64_t steps) override;
    void SetItemDone(int64_t done) override;
    void RenameItem(const std::string& name) override;
    WorkerThread& Thread() override { return *this; }

    const RunState run_;
    const std::string className_;
    const int64_t subTask_;
    std::atomic<int64_t> totalSteps_{0};
    std::atomic<bool> prepared_{false};
    std::vector<Entry> entries_;
    SubTaskProgress progress_;
    int index_ = -1;
    bool backingUp_ = false;
    bool waiting_ = false;
    bool stopped_ = false;
    std::shared_ptr<WorkerThread> backupWorker_;
};

}  // namespace kivora
