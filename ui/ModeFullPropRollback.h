// The rollback page, the only page left after an error: total progress of the
// rollback, then Finish.
//
// Threads: the GUI thread.
#pragma once

#include "ui/ModeFullProgressPage.h"

namespace kivora {

class CModeFullPropRollback : public CModeFullProgressPage {
    Q_OBJECT

  public:
    explicit CModeFullPropRollback(CModeFullSheet& sheet);
};

}  // namespace kivora
