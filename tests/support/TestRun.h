// The run state tests hand to tasks, engines, finishes and restores - made
// in this one place. It is the process's settings, folders and model, which
// the suites' fixtures set up and reset, so a task sees what its test
// prepared.
#pragma once

#include "description/RunState.h"

namespace kivora::test {

inline RunState TestRun() {
    return RunState::Process();
}

}  // namespace kivora::test
