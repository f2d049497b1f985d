// CInstall: the install task (TASK_INSTALL). Makes sure the target application is
// not running (asking QUESTION_CLOSEAPP and closing it when the update's close mode
// says so), then runs its three sub-threads one after the other - files, INI,
// registry - relaying their progress, questions and errors to the owner (the
// update process), and reports TASKCOMPLETE_ID TASK_INSTALL. With the update's
// self-update flag it first puts the copier in place (CSelfUpdatePlacement).
//
// Close mode "user" (5): a person closes the application and answers yes,
// after which it is looked for again. An answer given without asking anyone
// (ANSWER_UNATTENDED) makes the task wait instead, checking every count-down
// period, at most the count-down (CProcessControl), for the application to
// be closed; still running then, it ends with the close-application error.
//
// With rollback enabled, the run's install transaction begins before the
// first sub-step (an error there ends the install before any change) and is
// marked installed when the last sub-step completes.
//
// Messages to the owner: FILEPROGRESS_ID (item percent, text: current item
// name), TOTALPROGRESS_ID (total percent), QUESTION_ID QUESTION_CLOSEAPP
// (text: application name), ERROR_ID (kind, text: current item name, or the
// application name for ERROR_CLOSEAPP; for ERROR_NODISKSPACE lParam holds the
// bytes needed), REGISTERRESULT_ID (result, text: current item name), the
// sub-threads' QUESTION_ID unchanged, TASKCOMPLETE_ID (TASK_INSTALL, 0).
//
// Threads: everything runs on its own thread; the close-application
// count-down runs modally on it.
#pragma once

#include <memory>
#include <string>

#include "install/InstallFiles.h"
#include "install/InstallIni.h"
#include "install/InstallRegistry.h"
#include "install/SubTaskProgress.h"
#include "platform/WorkerThread.h"

namespace kivora {

class CInstall : public WorkerThread {
  public:
    // Installs the run's update.
    explicit CInstall(RunState run) : run_(run) {}

  protected:
    bool InitInstance() override;
    void OnMessage(const Message& message) override;
    int ExitInstance() override;

  private:
    WorkerThread& SubThread(int n) const;
    int64_t TotalSteps() const;
    void OnCommand(int64_t code);
    void CheckApplication();
    void OnCloseAnswer(int64_t answer, bool unattended);
    void WaitForUserToClose();
    void StartSubStep(int n);
    bool BeginTransaction();
    void OnSubTaskComplete();
    void Relay(const SubTaskProgress& record);
    void ForwardToSubThreads(const Message& message);

    RunState run_;
    std::shared_ptr<CInstallFiles> files_;
    std::shared_ptr<CInstallIni> ini_;
    std::shared_ptr<CInstallRegistry> registry_;
    int current_ = -1;
    int64_t lastCumulative_ = 0;
    int64_t doneSteps_ = 0;
    int64_t lastItemPercent_ = 0;
    int64_t lastTotalPercent_ = 0;
    bool askedToClose_ = false;
    std::string currentName_;
};

}  // namespace kivora
