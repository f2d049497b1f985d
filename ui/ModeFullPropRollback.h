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

    // The rollback has ended: the application keeps `keptVersion` (with
    // `failedSteps` changes the rollback could not undo), and `cause` (one
    // line, may be empty after a cancel) says why the update did not go
    // through.
    void ShowOutcome(const std::string& keptVersion, int64_t failedSteps, const std::string& cause);
};

}  // namespace kivora
