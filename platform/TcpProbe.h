// TcpProbe: does a host accept a TCP connection? The connection is closed at
// once; nothing is sent.
// Threads: any; the call blocks for at most about the time-out per address.
#pragma once

#include <string>

namespace kivora {

class TcpProbe {
  public:
    // True when one IPv4 address of `host` accepts a connection on `port`
    // within `timeoutMs`.
    static bool Connects(const std::string& host, int port, int timeoutMs);
};

}  // namespace kivora
