/*
 * Stores the actions reversed, so index_ counts up in undo order while the hooks are given
 * recorded positions. COMMAND_START calls BeforeStart, weighs the final list and enters
 * NextAction, which posts itself a message after each action. An action's AfterAction runs at the
 * start of the following round, so the last one is settled before AfterLastAction and the
 * completion report.
 */
#include "install/RestoreReplay.h"

#include <algorithm>

#include "core/Log.h"
#include "core/Messages.h"
#include "core/TaskControl.h"
#include "core/TransferWeight.h"
#include "install/UndoStep.h"

namespace kivora {

int64_t CRestoreReplay::ActionSteps(const CRestoreActionBase& action) {
    return CUndoStep::Steps(action);
}

// Undo steps are replayed newest first. Each path keeps only its first backup,
// but a folder backup taken after an earlier change inside that folder holds
// the changed state; replaying newest first puts the earlier, original state
// back last, so every path ends as it was before the update.
CRestoreReplay::CRestoreReplay(std::vector<RestoreActionPtr> actions, int64_t taskNumber)
    : actions_(actions.rbegin(), actions.rend()), taskNumber_(taskNumber) {}

void CRestoreReplay::SetActions(const std::vector<RestoreActionPtr>& actions) {
    actions_.assign(actions.rbegin(), actions.rend());
}

bool CRestoreReplay::InitInstance() {
    return true;
}

void CRestoreReplay::OnMessage(const Message& message) {
    switch (message.id) {
        case COMMAND_ID:
            if (CTaskControl::Handle(*this, message.wParam) || message.wParam != COMMAND_START) {
                break;
            }
            if (!BeforeStart()) {
                Quit();
                return;
            }
            totalSteps_ = 0;
            // Weighed before anything is undone: a copy's weight comes from its backup path, which
            // an undo may rename away.
            for (const RestoreActionPtr& action : actions_) {
                totalSteps_ += ActionSteps(*action);
            }
            index_ = -1;
            failedSteps_ = 0;
            NextAction();
            break;
        case NEXTRESTOREACTION_ID:
            NextAction();
            break;
        default:
            break;
    }
}

void CRestoreReplay::NextAction() {
    // Turns the replay position of the action just performed into the recorded one: with 3
    // actions, index_ 0 is recorded index 2.
    if (index_ >= 0) {
        AfterAction(actions_.size() - 1 - static_cast<size_t>(index_), lastUndone_);
    }
    ++index_;
    if (index_ >= static_cast<int>(actions_.size())) {
        AfterLastAction();
        PostToOwner(TOTALPROGRESS_ID, 100, 0);
        PostToOwner(TASKCOMPLETE_ID, taskNumber_, failedSteps_);
        Quit();
        return;
    }
    Report();
    const CRestoreActionBase& action = *actions_[static_cast<size_t>(index_)];
    const int64_t before = doneSteps_;
    const int64_t steps = ActionSteps(action);
    lastUndone_ = CUndoStep::Perform(
        action,
        [&](int64_t done, int64_t size) {
            const int64_t value = TransferProgressValue(done, size, static_cast<int>(steps));
            // A folder backup reports progress file by file, each starting again from its own
            // beginning; the comparison keeps doneSteps_ from going back.
            if (before + value > doneSteps_) {
                doneSteps_ = before + value;
                Report();
            }
        },
        KeepsBackups());
    if (!lastUndone_) {
        ++failedSteps_;
        CLog::Instance().Write("ERROR: undo step failed: " + action.Line());
    }
    // Counts the full weight even when the action failed or was a rename without progress calls,
    // so the total can still be reached.
    doneSteps_ = before + steps;
    Report();
    Post(NEXTRESTOREACTION_ID);
}

void CRestoreReplay::Report() {
    // Integer division rounds down: 3 of 8 steps give 37. A total of zero counts as 100, which
    // avoids dividing by zero.
    const int64_t percent = totalSteps_ < 1 ? 100 : doneSteps_ * 100 / totalSteps_;
    if (percent != lastPercent_) {
        lastPercent_ = percent;
        PostToOwner(TOTALPROGRESS_ID, std::min<int64_t>(percent, 100), 0);
    }
}

}  // namespace kivora
