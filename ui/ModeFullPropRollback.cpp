/*
 * Shows the rollback's progress and, once it has ended, its outcome in place of the explanation.
 */
#include "ui/ModeFullPropRollback.h"

#include "ui/ModeTexts.h"

namespace kivora {

CModeFullPropRollback::CModeFullPropRollback(CModeFullSheet& sheet)
    : CModeFullProgressPage(sheet, 9,
                            {IDS_FULL_ROLLBACK_TITLE, IDS_FULL_ROLLBACK_SUBTITLE, true,
                             IDS_FULL_ROLLBACK_EXPLANATION, IDS_STATUS_INITIALIZING},
                            false) {}

void CModeFullPropRollback::ShowOutcome(const std::string& keptVersion, int64_t failedSteps,
                                        const std::string& cause) {
    QString text =
        QString::fromStdString(ModeTexts::RollbackOutcome(App(), keptVersion, failedSteps));
    // The cause stands in a paragraph of its own; without one, as after a cancel, the outcome ends
    // the text with no empty lines after it.
    if (!cause.empty()) {
        text += "\n\n" + Text(IDS_FULL_ROLLBACK_CAUSE, {cause});
    }
    SetExplanation(text);
}

}  // namespace kivora
