// EventHost: what the event actions may do to the engine that fires them.
// Implemented by CUpdateProcess.
//
// Threads: every method runs on the engine thread.
#pragma once

#include <string>

#include "description/RunState.h"
#include "platform/Message.h"
#include "process/EngineServices.h"

namespace kivora {

class EventHost {
  public:
    virtual ~EventHost() = default;

    // Switches the user interface (refused once changes are forbidden).
    virtual void ChangeUserInterface(const std::string& mode) = 0;
    virtual void ForbidUserInterfaceChange() = 0;
    virtual bool InstallDone() const = 0;
    virtual bool FinishRequested() const = 0;
    // The name of the mode last switched to (kept after its window is gone).
    virtual const std::string& ModeName() const = 0;
    // Posts to the engine's own queue: handled after the event.
    virtual void PostToEngine(Message message) = 0;
    // Forwards to the current window and remembers it; dropped without one.
    virtual void ForwardToWindow(Message message) = 0;
    virtual const EngineServices& Services() const = 0;
    virtual const RunState& Run() const = 0;
};

}  // namespace kivora
