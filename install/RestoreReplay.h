// The replay of restore actions shared by CRollback (the current run's
// actions, TASK_ROLLBACK) and CRestore (a saved restore-information file, reporting
// 100). Actions run newest first (see the constructor), one per message so
// that pause and end are honoured between them, each carried out by
// CUndoStep; a failed step is skipped and the replay goes on to the end.
//
// Reports to the owner: TOTALPROGRESS_ID (percent, 0) when the percentage
// changes, then TOTALPROGRESS_ID 100 and TASKCOMPLETE_ID (task number, the
// number of steps that failed).
// Messages handled: COMMAND_ID (COMMAND_START, COMMAND_PAUSE, COMMAND_RESUME;
// COMMAND_FINISH and COMMAND_CANCEL end),
// NEXTRESTOREACTION_ID.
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
    // `actions` in the order they were recorded.
    CRestoreReplay(std::vector<RestoreActionPtr> actions, int64_t taskNumber);

    // Runs on COMMAND_ID COMMAND_START; false ends the thread without a report. May
    // replace the actions (SetActions).
    virtual bool BeforeStart() { return true; }
    // The action recorded at `index` (0 = the first recorded) was carried
    // out; `undone` is false when its step failed.
    virtual void AfterAction(size_t /*index*/, bool /*undone*/) {}
    // Every action is done; runs before the completion is reported.
    virtual void AfterLastAction() {}
    // True when the backups must stay (see CUndoStep::Perform).
    virtual bool KeepsBackups() const { return false; }
    void SetActions(const std::vector<RestoreActionPtr>& actions);
    // Steps that failed so far.
    int64_t FailedSteps() const { return failedSteps_; }

    bool InitInstance() override;
    void OnMessage(const Message& message) override;

  private:
    void NextAction();
    void Report();

    std::vector<RestoreActionPtr> actions_;  // newest first
    const int64_t taskNumber_;
    int index_ = -1;
    int64_t totalSteps_ = 0;
    int64_t doneSteps_ = 0;
    int64_t lastPercent_ = 0;
    int64_t failedSteps_ = 0;
    bool lastUndone_ = true;
};

}  // namespace kivora
