// The install page: item and total progress of the install.
//
// Threads: the GUI thread.
#pragma once

#include "ui/ModeFullProgressPage.h"

namespace kivora {

class CModeFullPropInstall : public CModeFullProgressPage {
    Q_OBJECT

  public:
    explicit CModeFullPropInstall(CModeFullSheet& sheet);
};

}  // namespace kivora
