/*
 * Keeps at most one creator for each task number; empty ones are erased instead of stored, so
 * Create() can call what it finds without checking it.
 */
#include "process/TaskFactory.h"

namespace kivora {

void TaskFactory::SetCreator(int64_t task, Creator creator) {
    if (creator) {
        creators_[task] = std::move(creator);
    } else {
        creators_.erase(task);
    }
}

bool TaskFactory::HasCreator(int64_t task) const {
    return creators_.count(task) != 0;
}

std::shared_ptr<WorkerThread> TaskFactory::Create(int64_t task, const RunState& run) const {
    auto it = creators_.find(task);
    return it == creators_.end() ? nullptr : it->second(run);
}

}  // namespace kivora
