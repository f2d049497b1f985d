#include "ui/ModeFullPropRollback.h"

namespace kivora {

CModeFullPropRollback::CModeFullPropRollback(CModeFullSheet& sheet)
    : CModeFullProgressPage(sheet, 9,
                            {IDS_FULL_ROLLBACK_TITLE, IDS_FULL_ROLLBACK_SUBTITLE, true,
                             IDS_FULL_ROLLBACK_EXPLANATION, IDS_STATUS_INITIALIZING},
                            false) {}

void CModeFullPropRollback::ShowOutcome(const std::string& keptVersion, const std::string& cause) {
    QString text = Text(IDS_FULL_ROLLBACK_DONE, {App(), keptVersion});
    if (!cause.empty()) {
        text += "\n\n" + Text(IDS_FULL_ROLLBACK_CAUSE, {cause});
    }
    SetExplanation(text);
}

}  // namespace kivora
