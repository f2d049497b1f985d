/*
 * A small HTTP server that answers as each route prescribes, including wrong ranges, false lengths
 * and broken or endless bodies. One thread accepts connections and gives each its own worker,
 * which reads a single request, records it, copies the route, sends the answer and closes. One
 * mutex guards the routes, the recorded requests, the client and worker lists and the stop flag.
 * Stop wakes every waiting thread and joins them all before it closes the listening socket.
 */
#include "tests/support/LoopbackRawServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kivora::test {

// The address keeps port 0, so the kernel picks one, and getsockname reads it back. The socket
// stays bound, so nobody can take the port in between. On failure listenFd_ is -1 again, which
// makes Stop do nothing.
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
            // Only shut down, not closed: this wakes a worker blocked in recv or send, and the
            // worker closes its own descriptor.
            shutdown(fd, SHUT_RDWR);
        }
        // Taken out of the member so that they can be joined without the lock, which each worker
        // needs once more before it ends.
        workers.swap(workers_);
    }
    stopping_.notify_all();
    // Wakes the acceptor out of accept4. The descriptor is closed only after the join, so the
    // acceptor cannot meet a reused number.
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

// Replaces an earlier route for the same path. A request already being answered keeps the copy it
// took.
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
        // The stop flag is checked and the client registered under one lock, so a new connection
        // is either closed here or found by Stop in the client list.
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
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program. send may take only part of the data, hence the loop.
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
    // The predicate ignores spurious wake-ups and returns at once when the stop came before the
    // wait.
    stopping_.wait_for(lock, duration, [this] { return stop_; });
}

struct LoopbackRawServer::Answer {
    std::string head;
    std::string body;
    Route route;
};

namespace {

// N of a "Range: bytes=N-" header; -1 when the request has none.
int64_t RangeStart(const std::string& request) {
    // The match is exact, including case. Parsing stops at the dash, so "bytes=500-" gives 500.
    const std::string header = "\r\nRange: bytes=";
    const size_t at = request.find(header);
    if (at == std::string::npos) {
        return -1;
    }
    return std::strtoll(request.c_str() + at + header.size(), nullptr, 10);
}

}  // namespace

// Builds the header and the body to send. With a 10-byte body and a range from 4, the usual answer
// is 206 with "bytes 4-9/10" and 6 bytes; kFromStart gives "bytes 0-9/10" and all 10, kWrongTotal
// gives "bytes 4-9/17", and kIgnore keeps the route's status and whole body. A start at or past
// the end is treated like no range.
LoopbackRawServer::Answer LoopbackRawServer::Prepare(const std::string& method,
                                                     const std::string& request, Route route) {
    Answer answer;
    int status = route.status;
    std::string body = route.body;
    // The value -1 stands for the real body size; any other negative value leaves out
    // Content-Length below, unless a range or HEAD answer sets a new one.
    int64_t announced = route.announced == -1 ? static_cast<int64_t>(body.size()) : route.announced;
    std::string extra;
    const int64_t from = RangeStart(request);
    const int64_t length = static_cast<int64_t>(body.size());
    if (from >= 0 && from < length && route.range != RangeAnswer::kIgnore) {
        const bool fromStart = route.range == RangeAnswer::kFromStart;
        const int64_t first = fromStart ? 0 : from;
        const int64_t total = route.range == RangeAnswer::kWrongTotal ? length + 7 : length;
        status = 206;
        body = body.substr(static_cast<size_t>(first));
        announced = static_cast<int64_t>(body.size());
        extra += "Content-Range: bytes " + std::to_string(first) + "-" +
                 std::to_string(length - 1) + "/" + std::to_string(total) + "\r\n";
    }
    if (method == "HEAD" && route.headAnnounced != kAsGet) {
        announced = route.headAnnounced;
    }
    answer.head = "HTTP/1.1 " + std::to_string(status) + " X\r\n" + "Connection: close\r\n";
    if (announced >= 0) {
        answer.head += "Content-Length: " + std::to_string(announced) + "\r\n";
    }
    if (route.chunked) {
        answer.head += "Transfer-Encoding: chunked\r\n";
    }
    if (!route.lastModified.empty()) {
        answer.head += "Last-Modified: " + route.lastModified + "\r\n";
    }
    answer.head += extra + "\r\n";
    answer.body = std::move(body);
    answer.route = std::move(route);
    return answer;
}

bool LoopbackRawServer::SendPiece(int fd, bool chunked, const char* data, size_t length) {
    if (!chunked) {
        return SendAll(fd, data, length);
    }
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", length);
    // An empty piece sends nothing and counts as success, because a chunk of size zero would end a
    // chunked body. A 65536-byte piece is framed as "10000", the data and a line end.
    return length == 0 || (SendAll(fd, size, std::strlen(size)) && SendAll(fd, data, length) &&
                           SendAll(fd, "\r\n", 2));
}

void LoopbackRawServer::SendBody(int fd, const Answer& answer) {
    const Route& route = answer.route;
    const std::string& body = answer.body;
    const bool chunked = route.chunked;
    // Limited to the body size, so a larger cutAfter sends the whole body.
    const size_t cut = std::min(route.cutAfter, body.size());
    switch (route.behaviour) {
        case Behaviour::kWhole:
            if (SendPiece(fd, chunked, body.data(), body.size()) && chunked) {
                // The closing chunk is sent only in this case; with the other behaviours a chunked
                // body stays visibly unfinished.
                SendAll(fd, "0\r\n\r\n", 5);
            }
            break;
        case Behaviour::kDrop:
            SendPiece(fd, chunked, body.data(), cut);
            break;
        case Behaviour::kStall:
            SendPiece(fd, chunked, body.data(), cut);
            // Holds the connection open without sending; Stop ends the wait early.
            WaitForStop(std::chrono::hours(1));
            break;
        case Behaviour::kTrickle:
            // Sends one byte per interval, each as its own chunk when chunked, then holds the
            // connection open as a stall does.
            for (size_t i = 0; i < cut && SendPiece(fd, chunked, body.data() + i, 1); ++i) {
                WaitForStop(route.trickleInterval);
            }
            WaitForStop(std::chrono::hours(1));
            break;
        case Behaviour::kEndless: {
            const std::string filler(64 * 1024, 'e');
            bool ok = SendPiece(fd, chunked, body.data(), body.size());
            while (ok) {
                {
                    // The lock is released before each send, since a send can block on a slow
                    // client and Stop needs the mutex to set the flag. A client that leaves ends
                    // the loop through the failed send.
                    std::lock_guard lock(mutex_);
                    if (stop_) {
                        break;
                    }
                }
                ok = SendPiece(fd, chunked, filler.data(), filler.size());
            }
            break;
        }
    }
}

void LoopbackRawServer::Serve(int fd) {
    std::string request;
    char buffer[4096];
    // Reads up to the blank line that ends the headers; a request body is not interpreted. A
    // connection closed early goes on with whatever has arrived.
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
        const int64_t from = RangeStart(request);
        // Recorded before anything is sent, so a test that has its answer will find the request
        // listed, for example as "GET /file bytes=500-".
        requests_.push_back(method + " " + path +
                            (from >= 0 ? " bytes=" + std::to_string(from) + "-" : ""));
        auto it = routes_.find(path);
        if (it != routes_.end()) {
            // Copied under the lock, so the answer can be sent without holding it while SetRoute
            // changes the table.
            route = it->second;
            found = true;
        }
    }
    if (!found) {
        route.status = 404;
        route.body = "not found";
    }
    const Answer answer = Prepare(method, request, std::move(route));
    if (SendAll(fd, answer.head.data(), answer.head.size()) && method != "HEAD") {
        SendBody(fd, answer);
    }
    {
        std::lock_guard lock(mutex_);
        // Removed before the close below: the number may be reused at once, and Stop must not shut
        // down an unrelated descriptor.
        clients_.erase(std::remove(clients_.begin(), clients_.end(), fd), clients_.end());
    }
    shutdown(fd, SHUT_RDWR);
    close(fd);
}

}  // namespace kivora::test
