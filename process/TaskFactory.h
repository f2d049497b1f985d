// TaskFactory: makes the worker thread of a numbered task (check version 1,
// download 6, install 7, rollback 9) for the update-process engine.
//
// The engine knows tasks only through this factory, so the real tasks plug in
// by setting a creator for their number and tests put scripted threads in
// their place. A creator returns a new worker that has not been started; the
// engine sets itself as the owner, starts it and posts COMMAND_ID COMMAND_START.
//
// A creator receives the engine's run state: what the task works on comes
// from there, never from a process-wide instance.
//
// Threads: SetCreator() runs while no engine uses the factory (start-up, test
// set-up); Create() runs on the engine thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "description/RunState.h"
#include "platform/WorkerThread.h"

namespace kivora {

class TaskFactory {
  public:
    using Creator = std::function<std::shared_ptr<WorkerThread>(const RunState& run)>;

    // An empty creator removes the task's creator.
    void SetCreator(int64_t task, Creator creator);
    bool HasCreator(int64_t task) const;
    // A new, unstarted worker, or null when the task has no creator or the
    // creator could not make one.
    std::shared_ptr<WorkerThread> Create(int64_t task, const RunState& run) const;

  private:
    std::map<int64_t, Creator> creators_;
};

}  // namespace kivora
