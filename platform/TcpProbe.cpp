/*
 * Resolves a host to IPv4 addresses and tries them in turn until one accepts a connection. Each
 * try gets its own socket, which is closed whatever the outcome.
 */
#include "platform/TcpProbe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kivora {
namespace {

bool ConnectWithin(int fd, const sockaddr* address, socklen_t length, int timeoutMs) {
    int flags = fcntl(fd, F_GETFL, 0);
    // Non-blocking mode makes connect return at once with EINPROGRESS, so that poll can limit the
    // wait.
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
    // A socket also turns writable when the connection is refused, so only SO_ERROR equal to 0
    // means it was accepted.
    int error = 0;
    socklen_t size = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

}  // namespace

bool TcpProbe::Connects(const std::string& host, int port, int timeoutMs) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* addresses = nullptr;
    if (host.empty() ||
        getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses) != 0) {
        return false;
    }
    bool connected = false;
    // Every address gets the full time-out: two silent ones with 3000 ms take about 6000 ms.
    for (addrinfo* a = addresses; a && !connected; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            break;
        }
        connected = ConnectWithin(fd, a->ai_addr, a->ai_addrlen, timeoutMs);
        close(fd);
    }
    freeaddrinfo(addresses);
    return connected;
}

}  // namespace kivora
