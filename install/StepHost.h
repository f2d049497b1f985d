// CStepHost: what an install step (CInstallStep) may ask of the sub-thread
// that runs it: to show and count its progress, and the thread itself, which
// owns the step's workers and receives its reports and its own posts.
//
// Threads: called by the step on the host's thread.
#pragma once

#include <cstdint>
#include <string>

#include "lang/TextId.h"
#include "platform/WorkerThread.h"

namespace kivora {

class CStepHost {
  public:
    virtual ~CStepHost() = default;

    // A new item: its name is the language text `text` filled with the name
    // of what is installed; `steps` is its number of steps.
    virtual void StartItem(TextId text, int64_t steps) = 0;
    // The steps of the current item done so far.
    virtual void SetItemDone(int64_t done) = 0;
    // Renames the current item, so that an error reported next names it.
    virtual void RenameItem(const std::string& name) = 0;
    virtual WorkerThread& Thread() = 0;
};

}  // namespace kivora
