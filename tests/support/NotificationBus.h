// A private session bus (dbus-daemon) with a real notification server on it
// (dunst, drawing on a private X server) and a monitor that records every
// Notify call on the bus. Start() also points this process's
// DBUS_SESSION_BUS_ADDRESS at the bus (put back by the destructor); start it
// before anything in the process has used the session bus.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/LoopbackProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbDisplay.h"

namespace kivora::test {

class NotificationBus {
  public:
    NotificationBus() = default;
    ~NotificationBus();

    // False when a program is missing or does not come up in time.
    bool Start();
    const std::string& Address() const { return address_; }
    // Waits until the monitor has seen a Notify call whose text holds every
    // one of `parts`; false at the deadline.
    bool WaitForNotify(const std::vector<std::string>& parts,
                       std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // What the monitor recorded so far.
    std::string Recorded() const;

  private:
    bool ServiceHasOwner() const;

    TempDir dir_;
    XvfbDisplay display_;
    LoopbackProcess bus_;
    LoopbackProcess server_;
    LoopbackProcess monitor_;
    std::string address_;
    std::optional<std::string> savedAddress_;
    std::optional<std::string> savedDisplay_;
    bool started_ = false;
};

}  // namespace kivora::test
