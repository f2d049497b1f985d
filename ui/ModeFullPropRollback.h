// The rollback page, the only page left after an error: total progress of the
// rollback, then Finish with the outcome in words.
//
// Threads: the GUI thread.
#pragma once

#include <string>

#include "ui/ModeFullProgressPage.h"

namespace kivora {

class CModeFullPropRollback : public CModeFullProgressPage {
    Q_OBJECT

  public:
    explicit CModeFullPropRollback(CModeFullSheet& sheet);

    // The rollback has ended: the application keeps `keptVersion`, and
    // `cause` (one line, may be empty after a cancel) says why the update
    // did not go through.
    void ShowOutcome(const std::string& keptVersion, const std::string& cause);
};

}  // namespace kivora
