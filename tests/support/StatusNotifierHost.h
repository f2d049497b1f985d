// A private session bus (dbus-daemon) with a StatusNotifierItem watcher and
// host on it (tests/support/sni_watcher.py, as a desktop panel would run
// one), recording every item that registers and what it shows. The bus's
// address is for the children that should see it; this process's own
// session bus is left alone.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/LoopbackProcess.h"
#include "tests/support/TempDir.h"

namespace kivora::test {

class StatusNotifierHost {
  public:
    ~StatusNotifierHost();

    // False when a program or Python module is missing, or the watcher does
    // not come up in time.
    bool Start();
    const std::string& Address() const { return address_; }
    // Waits until one line the watcher printed holds every one of `parts`.
    bool WaitForLine(const std::vector<std::string>& parts,
                     std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;
    std::string Recorded() const;
    std::string LogPath() const { return (dir_ / "watcher.log").string(); }

  private:
    TempDir dir_;
    LoopbackProcess bus_;
    LoopbackProcess watcher_;
    std::string address_;
};

}  // namespace kivora::test
