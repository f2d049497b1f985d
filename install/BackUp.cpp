/*
 * Runs one step's backup on a worker thread: BackUp() stores the step and posts a message, and
 * OnMessage() does the work, reports and quits.
 */
#include "install/BackUp.h"

#include "core/Log.h"
#include "core/Messages.h"

namespace kivora {

bool CBackUp::InitInstance() {
    CLog::Instance().Write("CBackUp::InitInstance");
    return true;
}

int CBackUp::ExitInstance() {
    CLog::Instance().Write("CBackUp::ExitInstance");
    return 0;
}

void CBackUp::BackUp(std::shared_ptr<CInstallStep> step) {
    step_ = std::move(step);
    Post(TRANSFERSTEP_ID);
}

void CBackUp::OnMessage(const Message& message) {
    if (message.id != TRANSFERSTEP_ID || !step_) {
        return;
    }
    if (step_->BackUp(CInstallTransaction::Instance())) {
        PostToOwner(BACKUPCOMPLETE_ID, step_->BackupSteps(), 0);
    } else {
        PostToOwner(ERROR_ID, step_->ErrorKind(), 0, step_->ErrorText());
    }
    // Both reports read from the step, so the worker gives up its share only after posting them.
    step_.reset();
    Quit();
}

}  // namespace kivora
