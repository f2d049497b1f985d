// A private Wayland compositor (weston's headless back end) for tests that
// need a Wayland session: its socket lives in a private runtime folder of its
// own; stopped with the object.
#pragma once

#include <string>

#include "tests/support/LoopbackProcess.h"
#include "tests/support/TempDir.h"

namespace kivora::test {

class WestonDisplay {
  public:
    // False when weston is missing or its socket does not come up.
    bool Start();
    // The socket's path, for WAYLAND_DISPLAY (a path works with any
    // XDG_RUNTIME_DIR).
    std::string SocketPath() const { return (dir_ / socket_).string(); }
    std::string RuntimeFolder() const { return dir_.path().string(); }

  private:
    TempDir dir_;
    LoopbackProcess process_;
    std::string socket_ = "wayland-kivora";
};

}  // namespace kivora::test
