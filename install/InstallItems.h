// The walk shared by the INI and registry sub-threads of the install task:
// one step per item, a backup before each write when rollback is enabled,
// SUBTASKPROGRESS_ID while working and SUBTASKCOMPLETE_ID (its sub-task
// number) at the end.
//
// Threads: everything runs on its own thread; TotalSteps() may be read from
// any thread once the thread has started.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "install/BackUp.h"
#include "install/SubTaskProgress.h"
#include "platform/WorkerThread.h"

namespace kivora {

class CInstallItems : public WorkerThread {
  public:
    int64_t TotalSteps() const { return totalSteps_.load(); }
    // See CInstallFiles::PrepareTotalSteps().
    void PrepareTotalSteps() {
        totalSteps_.store(ItemCount());
        prepared_.store(true);
    }

  protected:
    CInstallItems(std::string className, int64_t subTask);

    virtual int ItemCount() const = 0;
    virtual void BackUpItem(CBackUp& worker, int index) = 0;
    // Writes the item and reports its own errors; the walk goes on after it.
    virtual void WriteItem(int index) = 0;

    // Starts an item of one step and reports it.
    void StartItem(const std::string& name);
    // Counts the item's step, reports it and moves on to the next item.
    void FinishItem();
    // Renames the current item and reports it, so an error that follows
    // names it.
    void RenameItem(const std::string& name);

    bool InitInstance() override;
    void OnMessage(const Message& message) override;
    int ExitInstance() override;

  private:
    void NextItem();

    const std::string className_;
    const int64_t subTask_;
    std::atomic<int64_t> totalSteps_{0};
    std::atomic<bool> prepared_{false};
    SubTaskProgress progress_;
    int index_ = -1;
    std::shared_ptr<WorkerThread> backupWorker_;
};

}  // namespace kivora
