// tinyproxy on 127.0.0.1 that demands basic authentication: without
// credentials it answers 407, with wrong ones 401.
#pragma once

#include <string>

#include "tests/support/LoopbackProcess.h"
#include "tests/support/TempDir.h"

namespace kivora::test {

class LoopbackProxy {
  public:
    static constexpr const char* kUser = "proxyuser";
    static constexpr const char* kPassword = "proxy-pa55";

    ~LoopbackProxy() { Stop(); }
    bool Start();
    void Stop() { process_.Stop(); }

    int port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Lines of tinyproxy's log (connections it served).
    std::string Log() const;

  private:
    TempDir dir_;
    int port_ = -1;
    LoopbackProcess process_;
};

}  // namespace kivora::test
