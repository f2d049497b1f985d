#include "ui/ModeFullPropRollback.h"

namespace kivora {

CModeFullPropRollback::CModeFullPropRollback(CModeFullSheet& sheet)
    : CModeFullProgressPage(sheet, 9,
                            {IDS_FULL_ROLLBACK_TITLE, IDS_FULL_ROLLBACK_SUBTITLE, true,
                             IDS_FULL_ROLLBACK_EXPLANATION, IDS_STATUS_INITIALIZING},
                            false) {}

}  // namespace kivora
