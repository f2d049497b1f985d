// CInstallStep: one change an install makes (a file action, an INI item, a
// registry item). Each kind counts its steps, records its undo before any
// change (BackUp, with rollback enabled) and performs the change, possibly
// over several messages (a copy worker's reports, a question's answer, one
// archive entry at a time).
//
// Every change is made under a token of the run's transaction
// (CInstallTransaction::BeginChange); once a rollback has begun no token is
// given and the step stops without changing anything (kStopped).
//
// Threads: a step is used by one thread at a time: BackUp() on the backup
// worker, the rest on the sub-thread that runs it, one after the other.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "description/UpdateRecords.h"
#include "install/InstallTransaction.h"
#include "install/SpaceNeeds.h"
#include "install/StepHost.h"
#include "platform/Message.h"

namespace kivora {

enum class StepStatus {
    kDone,     // the change is made; on to the next step
    kWaiting,  // the change goes on with a later message
    kFailed,   // an error to report (ErrorKind(), ErrorText()); the walk stops
    kStopped,  // a rollback has begun: nothing more is changed
};

class CInstallStep {
  public:
    virtual ~CInstallStep() = default;

    // The step of a file action; null for an action that is not installed
    // here (a download).
    static std::unique_ptr<CInstallStep> ForAction(const FileAction& action);

    // Progress steps of the change and of its backup.
    virtual int64_t Steps() const = 0;
    // False for a change that nothing can undo (running a program).
    virtual bool NeedsBackup() const { return true; }
    virtual int64_t BackupSteps() const { return 0; }
    // Bytes its backup would copy onto the rollback volume, as things are now.
    virtual int64_t BackupCopyBytes() const { return 0; }
    // The files the change will write, for the space check before the run.
    virtual void AddNewFiles(CSpaceNeeds& /*needs*/) const {}
    // Records the undo of the change; false when it cannot be recorded (the
    // transaction has logged why and ErrorKind() tells the kind).
    virtual bool BackUp(CInstallTransaction& transaction) = 0;
    // Starts the change.
    virtual StepStatus Perform(CStepHost& host) = 0;
    // A message for a step that is kWaiting.
    virtual StepStatus OnMessage(CStepHost& /*host*/, const Message& /*message*/) {
        return StepStatus::kWaiting;
    }

    int64_t ErrorKind() const { return errorKind_; }
    const std::string& ErrorText() const { return errorText_; }

  protected:
    StepStatus Failed(int64_t kind, std::string text = {}) {
        errorKind_ = kind;
        errorText_ = std::move(text);
        return StepStatus::kFailed;
    }
    bool BackupFailed(const CInstallTransaction& transaction, std::string text) {
        errorKind_ = transaction.ErrorKind();
        errorText_ = std::move(text);
        return false;
    }
    // `path` with its links followed, for a change that writes through them;
    // `path` itself when it cannot be resolved (it does not exist yet).
    static std::string Resolved(const std::string& path);
    // A token for one change; empty when a rollback has begun.
    static CInstallTransaction::ChangeToken MayChange() {
        return CInstallTransaction::Instance().BeginChange();
    }

  private:
    int64_t errorKind_ = 0;
    std::string errorText_;
};

}  // namespace kivora
