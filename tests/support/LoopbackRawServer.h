// A tiny HTTP/1.1 server on 127.0.0.1 that misbehaves on purpose: bodies
// longer or shorter than announced, without any length or endless, chunked,
// connections dropped or stalled mid-body, one byte at a time, and range
// answers that do not fit the request. Runs on its own threads inside the
// test program; one request per connection ("Connection: close"). HEAD gets
// the headers only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivora::test {

class LoopbackRawServer {
  public:
    enum class Behaviour {
        kWhole,    // send the body as it is (may differ from the announced length)
        kDrop,     // send `cutAfter` body bytes, then close the connection
        kStall,    // send `cutAfter` body bytes, then nothing until the server stops
        kTrickle,  // send `cutAfter` body bytes one at a time, then stall
        kEndless,  // send the body, then filler bytes until the client leaves
    };
    // How a request with "Range: bytes=N-" is answered.
    enum class RangeAnswer {
        kIgnore,      // 200 with the whole body
        kHonour,      // 206 "bytes N-(len-1)/len" with the rest of the body
        kFromStart,   // 206 "bytes 0-(len-1)/len" with the whole body
        kWrongTotal,  // 206 "bytes N-(len-1)/(len+7)" with the rest of the body
    };
    static constexpr int64_t kNoLength = -2;
    static constexpr int64_t kAsGet = -3;
    struct Route {
        int status = 200;
        std::string body;
        // Content-Length; -1: the body's length; kNoLength: none is sent.
        int64_t announced = -1;
        // Content-Length of a HEAD answer; kAsGet: as for GET.
        int64_t headAnnounced = kAsGet;
        bool chunked = false;  // "Transfer-Encoding: chunked" (beside any Content-Length)
        Behaviour behaviour = Behaviour::kWhole;
        size_t cutAfter = 0;
        std::chrono::milliseconds trickleInterval{100};
        std::string lastModified;  // "Last-Modified" header when not empty
        RangeAnswer range = RangeAnswer::kIgnore;
    };

    LoopbackRawServer() = default;
    ~LoopbackRawServer() { Stop(); }

    bool Start();
    void Stop();
    void SetRoute(const std::string& path, Route route);
    std::string Url(const std::string& path) const;
    // "METHOD /path" of every request so far, followed by " bytes=N-" when
    // it asked for a range.
    std::vector<std::string> Requests() const;

  private:
    struct Answer;

    void AcceptLoop();
    void Serve(int fd);
    Answer Prepare(const std::string& method, const std::string& request, Route route);
    void SendBody(int fd, const Answer& answer);
    bool SendAll(int fd, const char* data, size_t length);
    bool SendPiece(int fd, bool chunked, const char* data, size_t length);
    void WaitForStop(std::chrono::milliseconds duration);

    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    bool stop_ = false;                    // GUARDED_BY(mutex_)
    std::map<std::string, Route> routes_;  // GUARDED_BY(mutex_)
    std::vector<std::string> requests_;    // GUARDED_BY(mutex_)
    std::vector<int> clients_;             // GUARDED_BY(mutex_)
    std::vector<std::thread> workers_;     // GUARDED_BY(mutex_)
    std::thread acceptor_;
    int listenFd_ = -1;
    int port_ = -1;
};

}  // namespace kivora::test
