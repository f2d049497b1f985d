// The replay of restore actions shared by CRollback (the current run's
// actions, task 9) and CRestore (a saved restore-information file, reporting
// 100). Actions run newest first (see the constructor); a failed step is
// skipped and the replay goes on to the end.
//
// Reports to the owner: TOTALPROGRESS_ID (percent, 0) when the percentage
// changes, then TOTALPROGRESS_ID 100 and TASKCOMPLETE_ID (task number, 0).
// Messages handled: COMMAND_ID (0 start, 1 pause, 2 resume, 5 and 6 end),
// TRANSFERPROGRESS_ID, STEP_ID and ERROR_ID from the running copy,
// NEXTRESTOREACTION_ID.
//
// Registry actions write back the recorded type and bytes, and delete a
// value that did not exist before; older records without a type come back as
// string values.
//
// Threads: everything runs on its own thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "description/RestoreInfo.h"
#include "platform/WorkerThread.h"

namespace kivora {

class CRestoreReplay : public WorkerThread {
  public:
    // Steps of one action: a copy weighs its source's transfer weight, the
    // others one step each.
    static int64_t ActionSteps(const CRestoreActionBase& action);

  protected:
    CRestoreReplay(std::vector<RestoreActionPtr> actions, int64_t taskNumber);

    // Runs on COMMAND_ID 0; false ends the thread without a report.
    virtual bool BeforeStart() { return true; }

    bool InitInstance() override;
    void OnMessage(const Message& message) override;
    int ExitInstance() override;

  private:
    void NextAction();
    void Perform(const CRestoreActionBase& action);
    void StartCopy(const CRestoreActionCopy& action);
    void CopyFailed();
    void StepDone();
    void Report();

    const std::vector<RestoreActionPtr> actions_;
    const int64_t taskNumber_;
    int index_ = -1;
    int64_t totalSteps_ = 0;
    int64_t doneSteps_ = 0;
    int64_t lastPercent_ = 0;
    int64_t lastCopyValue_ = 0;
    int64_t copySerial_ = 0;  // the copy whose reports are awaited
    bool copying_ = false;
    bool folderCopy_ = false;
    std::shared_ptr<WorkerThread> fileWorker_;
    std::shared_ptr<WorkerThread> folderWorker_;
};

}  // namespace kivora
