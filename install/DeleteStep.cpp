/*
 * Deletes one path, if asked for only after a question to the user. Perform() either deletes at
 * once or posts the question and returns kWaiting. In the second case OnMessage() picks up the
 * answer, and both ways meet in Delete().
 */
#include "install/DeleteStep.h"

#include "core/Log.h"
#include "core/Messages.h"
#include "platform/File.h"

namespace kivora {

int64_t CDeleteStep::BackupCopyBytes() const {
    return CInstallTransaction::CopyBytes(action_.location,
                                          CInstallTransaction::ChangeKind::kReplace);
}

bool CDeleteStep::BackUp(CInstallTransaction& transaction) {
    CLog::Instance().Write("BACKUP: start backup of file " + action_.location);
    return transaction.SavePaths({action_.location}, CInstallTransaction::ChangeKind::kReplace) ||
           BackupFailed(transaction, action_.location);
}

StepStatus CDeleteStep::Perform(CStepHost& host) {
    host.StartItem(IDS_ACTION_DELETE, 1);
    if (!action_.askUser) {
        return Delete(host, true);
    }
    asking_ = true;
    host.Thread().PostToOwner(QUESTION_ID, QUESTION_DELETEFILE, 0, action_.location);
    return StepStatus::kWaiting;
}

StepStatus CDeleteStep::OnMessage(CStepHost& host, const Message& message) {
    // An answer counts only while one is due, so a repeated one cannot delete a second time.
    if (message.id != QUESTIONANSWER_ID || message.wParam != QUESTION_DELETEFILE || !asking_) {
        return StepStatus::kWaiting;
    }
    asking_ = false;
    return Delete(host, message.lParam == ANSWER_YES);
}

StepStatus CDeleteStep::Delete(CStepHost& host, bool confirmed) {
    // A refusal changes nothing and needs no token, yet the step still ends as done with its one
    // unit of progress.
    if (confirmed) {
        // The token lives to the end of this block and so covers the unlink.
        CInstallTransaction::ChangeToken token = MayChange();
        if (!token) {
            return StepStatus::kStopped;
        }
        File::Unlink(action_.location);  // a folder stays
    }
    host.SetItemDone(1);
    return StepStatus::kDone;
}

}  // namespace kivora
