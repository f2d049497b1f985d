#include "tests/support/LoopbackRawServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace kivora::test {

bool LoopbackRawServer::Start() {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenFd_, 16) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread(&LoopbackRawServer::AcceptLoop, this);
    return true;
}

void LoopbackRawServer::Stop() {
    if (listenFd_ < 0) {
        return;
    }
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        for (int fd : clients_) {
            shutdown(fd, SHUT_RDWR);
        }
        workers.swap(workers_);
    }
    stopping_.notify_all();
    shutdown(listenFd_, SHUT_RDWR);
    acceptor_.join();
    {
        // The acceptor may have added workers until it ended.
        std::lock_guard lock(mutex_);
        for (auto& worker : workers_) {
            workers.push_back(std::move(worker));
        }
        workers_.clear();
    }
    for (auto& worker : workers) {
        worker.join();
    }
    close(listenFd_);
    listenFd_ = -1;
}

void LoopbackRawServer::SetRoute(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
}

std::string LoopbackRawServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LoopbackRawServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackRawServer::AcceptLoop() {
    while (true) {
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard lock(mutex_);
        if (fd < 0 || stop_) {
            if (fd >= 0) {
                close(fd);
            }
            return;
        }
        clients_.push_back(fd);
        workers_.emplace_back(&LoopbackRawServer::Serve, this, fd);
    }
}

bool LoopbackRawServer::SendAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

void LoopbackRawServer::WaitForStop(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    stopping_.wait_for(lock, duration, [this] { return stop_; });
}

void LoopbackRawServer::Serve(int fd) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        request.append(buffer, static_cast<size_t>(got));
    }
    const std::string method = request.substr(0, request.find(' '));
    size_t pathStart = method.size() + 1;
    const std::string path =
        request.size() > pathStart
            ? request.substr(pathStart, request.find(' ', pathStart) - pathStart)
            : "";
    Route route;
    bool found = false;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(method + " " + path);
        auto it = routes_.find(path);
        if (it != routes_.end()) {
            route = it->second;
            found = true;
        }
    }
    if (!found) {
        route.status = 404;
        route.body = "not found";
    }
    const int64_t announced =
        route.announced >= 0 ? route.announced : static_cast<int64_t>(route.body.size());
    std::string head = "HTTP/1.1 " + std::to_string(route.status) + " X\r\n" +
                       "Content-Length: " + std::to_string(announced) + "\r\n" +
                       "Connection: close\r\n";
    if (!route.lastModified.empty()) {
        head += "Last-Modified: " + route.lastModified + "\r\n";
    }
    head += "\r\n";
    bool ok = SendAll(fd, head.data(), head.size());
    if (ok && method != "HEAD") {
        const size_t cut = std::min(route.cutAfter, route.body.size());
        switch (route.behaviour) {
            case Behaviour::kWhole:
                SendAll(fd, route.body.data(), route.body.size());
                break;
            case Behaviour::kDrop:
                SendAll(fd, route.body.data(), cut);
                break;
            case Behaviour::kStall:
                SendAll(fd, route.body.data(), cut);
                WaitForStop(std::chrono::hours(1));
                break;
            case Behaviour::kTrickle:
                for (size_t i = 0; i < cut && ok; ++i) {
                    ok = SendAll(fd, route.body.data() + i, 1);
                    WaitForStop(route.trickleInterval);
                }
                WaitForStop(std::chrono::hours(1));
                break;
        }
    }
    {
        std::lock_guard lock(mutex_);
        clients_.erase(std::remove(clients_.begin(), clients_.end(), fd), clients_.end());
    }
    shutdown(fd, SHUT_RDWR);
    close(fd);
}

}  // namespace kivora::test
