#include "transfer/ConnectionCheck.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <mutex>

#include "core/Log.h"
#include "core/Settings.h"

namespace kivora {
namespace {

std::mutex gMutex;
std::shared_ptr<CAutodialSetting> gAutodial;  // GUARDED_BY(gMutex)

std::shared_ptr<CAutodialSetting> Autodial() {
    std::lock_guard lock(gMutex);
    if (!gAutodial) {
        gAutodial = std::make_shared<CAutodialSetting>();
    }
    return gAutodial;
}

bool ConnectWithin(int fd, const sockaddr* address, socklen_t length, int timeoutMs) {
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (connect(fd, address, length) == 0) {
        return true;
    }
    if (errno != EINPROGRESS) {
        return false;
    }
    pollfd wait{fd, POLLOUT, 0};
    if (poll(&wait, 1, timeoutMs) != 1) {
        return false;
    }
    int error = 0;
    socklen_t size = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// "host" or "host:port"; the port of the text wins over the common one.
bool TestTarget(const std::string& target, int port, int timeoutMs) {
    size_t colon = target.rfind(':');
    int own = 0;
    if (colon != std::string::npos) {
        const char* end = target.data() + target.size();
        auto [rest, error] = std::from_chars(target.data() + colon + 1, end, own);
        if (error == std::errc() && rest == end && own > 0 && own < 65536) {
            return CConnectionCheck::TestConnection(target.substr(0, colon), own, timeoutMs);
        }
    }
    return CConnectionCheck::TestConnection(target, port, timeoutMs);
}

}  // namespace

void CConnectionCheck::SetAutodialSetting(std::shared_ptr<CAutodialSetting> setting) {
    std::lock_guard lock(gMutex);
    gAutodial = std::move(setting);
}

bool CConnectionCheck::TestConnection(const std::string& host, int port, int timeoutMs) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* addresses = nullptr;
    bool connected = false;
    if (!host.empty() &&
        getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses) == 0) {
        for (addrinfo* a = addresses; a && !connected; a = a->ai_next) {
            int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0) {
                break;
            }
            connected = ConnectWithin(fd, a->ai_addr, a->ai_addrlen, timeoutMs);
            close(fd);
        }
        freeaddrinfo(addresses);
    }
    if (!connected) {
        CLog::Instance().Write("CConnectionTest::TestConnection Connection Failed.");
    }
    return connected;
}

bool CConnectionCheck::CheckConnection() {
    const CSettings& settings = CSettings::Instance();
    std::shared_ptr<CAutodialSetting> autodial = Autodial();
    const bool wasOn = autodial->Read() == 1;
    if (wasOn) {
        autodial->Write(0);
    }
    const int timeout = settings.ServerTimeout();
    bool reached = TestTarget(settings.TestHost1(), settings.TestPort(), timeout) ||
                   TestTarget(settings.TestHost2(), settings.TestPort(), timeout);
    if (wasOn) {
        autodial->Write(1);
    }
    return reached;
}

}  // namespace kivora
