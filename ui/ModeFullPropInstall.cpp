/*
 * Sets up the shared progress page for the install, as page 7 with the install's own texts.
 */
#include "ui/ModeFullPropInstall.h"

namespace kivora {

CModeFullPropInstall::CModeFullPropInstall(CModeFullSheet& sheet)
    : CModeFullProgressPage(sheet, 7,
                            {IDS_FULL_INSTALL_TITLE, IDS_FULL_INSTALL_SUBTITLE, true,
                             IDS_FULL_INSTALL_EXPLANATION, IDS_STATUS_INITIALIZING},
                            true) {}

}  // namespace kivora
