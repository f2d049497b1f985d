// CEventActions: runs the actions the update description attaches to an
// event (CEventTable slot) when the engine fires it: close, run, setmode,
// skipnexttask, startnexttask, closeapplication and shownotifier. Actions run
// in order and synchronously; commands they post reach the engine after the
// event. An action type that is none of these is skipped.
//
// Threads: Fire() runs on the engine thread.
#pragma once

#include "description/UpdateRecords.h"
#include "process/EventHost.h"

namespace kivora {

class CEventActions {
  public:
    explicit CEventActions(EventHost& host) : host_(host) {}

    // Runs the actions of event slot `event` (0..16); out-of-range slots and
    // events without actions do nothing.
    void Fire(int event);

  private:
    // Each returns false when the rest of the event's actions must not run.
    bool Close();
    bool Run(const EventAction& action);
    bool SetMode(const EventAction& action);
    bool PostCommand(const char* logLine, int64_t command);
    bool CloseApplication(const EventAction& action);
    bool ShowNotifier(const EventAction& action);

    EventHost& host_;
};

}  // namespace kivora
