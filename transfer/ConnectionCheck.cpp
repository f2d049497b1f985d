/*
 * Tests for a way to the outside by opening TCP connections to two configured hosts, with
 * auto-dial switched off meanwhile. CheckConnection() takes the process-wide auto-dial setting,
 * runs TestTarget() on the hosts and puts the switch back; TestTarget() settles the port and
 * leaves the connecting to TestConnection(). The setting sits behind a mutex and is created on
 * first use when none is installed.
 */
#include "transfer/ConnectionCheck.h"

#include <charconv>

#include "core/Log.h"
#include "core/Settings.h"
#include "platform/Mutex.h"
#include "platform/MutexLock.h"
#include "platform/TcpProbe.h"

namespace kivora {
namespace {

Mutex gMutex;
std::shared_ptr<CAutodialSetting> gAutodial GUARDED_BY(gMutex);

std::shared_ptr<CAutodialSetting> Autodial() {
    MutexLock lock(gMutex);
    if (!gAutodial) {
        gAutodial = std::make_shared<CAutodialSetting>();
    }
    return gAutodial;
}

// "host" or "host:port"; the port of the text wins over the common one.
bool TestTarget(const std::string& target, int port, int timeoutMs) {
    size_t colon = target.rfind(':');
    int own = 0;
    if (colon != std::string::npos) {
        const char* end = target.data() + target.size();
        auto [rest, error] = std::from_chars(target.data() + colon + 1, end, own);
        // The port counts only when digits fill the whole rest of the text and lie in 1 to 65535:
        // "example.org:8080" connects to example.org on 8080, whatever the common port is.
        if (error == std::errc() && rest == end && own > 0 && own < 65536) {
            return CConnectionCheck::TestConnection(target.substr(0, colon), own, timeoutMs);
        }
    }
    return CConnectionCheck::TestConnection(target, port, timeoutMs);
}

}  // namespace

void CConnectionCheck::SetAutodialSetting(std::shared_ptr<CAutodialSetting> setting) {
    MutexLock lock(gMutex);
    gAutodial = std::move(setting);
}

bool CConnectionCheck::TestConnection(const std::string& host, int port, int timeoutMs) {
    const bool connected = TcpProbe::Connects(host, port, timeoutMs);
    if (!connected) {
        CLog::Instance().Write("CConnectionTest::TestConnection Connection Failed.");
    }
    return connected;
}

bool CConnectionCheck::CheckConnection(const ConnectionSettings& connection, int timeoutMs) {
    std::shared_ptr<CAutodialSetting> autodial = Autodial();
    // Only a reading of 1 is switched off and later set back to 1; any other answer leaves the
    // setting unwritten.
    const bool wasOn = autodial->Read() == 1;
    if (wasOn) {
        autodial->Write(0);
    }
    bool reached = TestTarget(connection.testHost1, connection.testPort, timeoutMs) ||
                   TestTarget(connection.testHost2, connection.testPort, timeoutMs);
    if (wasOn) {
        autodial->Write(1);
    }
    return reached;
}

}  // namespace kivora
