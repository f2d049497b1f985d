// CConnectionCheck: can this machine reach the outside at all? Connects to the
// two configured test hosts (CONNECTION/TESTHOST1, TESTHOST2, TESTPORT) in
// turn; the answer is true when one accepts a TCP connection. A host text
// may name its own port ("host:port"). The connect time-out is the server
// time-out (UPDATEINFO/SERVERTIMEOUT).
//
// While it runs, the auto-dial switch is off, so the system opens no dial-up
// prompt; its earlier value is restored before CheckConnection() returns.
// Stateless apart from the process-wide auto-dial setting.
// Threads: the calling task thread.
#pragma once

#include <memory>
#include <string>

#include "transfer/AutodialSetting.h"

namespace kivora {

struct ConnectionSettings;

class CConnectionCheck {
  public:
    // Installs the auto-dial switch (the registry store's); nullptr restores
    // the default that reads "unknown". Call before any test runs.
    static void SetAutodialSetting(std::shared_ptr<CAutodialSetting> setting);

    // True when `host` accepts a TCP connection on `port` (IPv4) within
    // `timeoutMs`; logs "CConnectionTest::TestConnection Connection Failed."
    // otherwise.
    static bool TestConnection(const std::string& host, int port, int timeoutMs);
    // Tries the first test host, then the second, each within `timeoutMs`.
    static bool CheckConnection(const ConnectionSettings& connection, int timeoutMs);
};

}  // namespace kivora
