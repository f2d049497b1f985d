// The COMMAND_ID codes every task thread answers alike: pause suspends the
// task, resume resumes it, finish and cancel end its loop.
#pragma once

#include <cstdint>

namespace kivora {

class WorkerThread;

class CTaskControl {
  public:
    // True when `code` was one of the four. REQUIRES: called on `task`'s
    // own thread, from its message handler.
    static bool Handle(WorkerThread& task, int64_t code);
};

}  // namespace kivora
