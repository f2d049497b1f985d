/*
 * Registers a library, either at once or after the user's answer. With a question, Perform returns
 * kWaiting and OnMessage carries on from there, with waiting_ telling which message may move the
 * step forward. Messages that don't fit the current wait leave it waiting.
 */
#include "install/RegisterStep.h"

#include "core/Messages.h"
#include "platform/SharedLibrary.h"

namespace kivora {
namespace {

bool RegisterLibrary(const std::string& path) {
    std::optional<int32_t> result = SharedLibrary::CallExport(path, "DllRegisterServer");
    // The export returns an HRESULT, where negative values are failures: 0 and 1 (S_FALSE) both
    // count as registered.
    return result && *result >= 0;
}

}  // namespace

bool CRegisterStep::BackUp(CInstallTransaction& transaction) {
    return transaction.RecordRegistration(action_.location) ||
           BackupFailed(transaction, action_.location);
}

StepStatus CRegisterStep::Perform(CStepHost& host) {
    host.StartItem(IDS_ACTION_REGISTER, 1);
    // The question is posted before a change token is taken; a token held here would make
    // BeginRollback() wait for the user's answer.
    if (action_.askUser) {
        waiting_ = Waiting::kAnswer;
        host.Thread().PostToOwner(QUESTION_ID, QUESTION_REGISTERFILE, 0, action_.location);
        return StepStatus::kWaiting;
    }
    CInstallTransaction::ChangeToken token = MayChange();
    if (!token) {
        return StepStatus::kStopped;
    }
    RegisterLibrary(action_.location);
    host.SetItemDone(1);
    return StepStatus::kDone;
}

StepStatus CRegisterStep::OnMessage(CStepHost& host, const Message& message) {
    if (message.id == CONTINUE_ID && waiting_ == Waiting::kContinue) {
        return StepStatus::kDone;
    }
    if (message.id != QUESTIONANSWER_ID || message.wParam != QUESTION_REGISTERFILE ||
        waiting_ != Waiting::kAnswer) {
        return StepStatus::kWaiting;
    }
    // Cleared before acting, so a second answer to the same question is ignored. Any answer other
    // than ANSWER_YES completes the step without registering.
    waiting_ = Waiting::kNothing;
    if (message.lParam == ANSWER_YES) {
        CInstallTransaction::ChangeToken token = MayChange();
        if (!token) {
            return StepStatus::kStopped;
        }
        if (!RegisterLibrary(action_.location)) {
            // The item is counted before the wait, so the kContinue branch above only has to
            // return kDone.
            host.SetItemDone(1);
            waiting_ = Waiting::kContinue;
            host.Thread().PostToOwner(REGISTERRESULT_ID, 0, 0);
            return StepStatus::kWaiting;
        }
    }
    host.SetItemDone(1);
    return StepStatus::kDone;
}

}  // namespace kivora
