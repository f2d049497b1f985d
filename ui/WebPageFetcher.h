// CWebPageFetcher: fetches the web page of the wizard and the pictures and
// style sheets it references, one at a time on its own thread, through
// transfer objects of its own (the same HTTP, FTP and file objects, proxy
// and certificate checks as every download, but not CInternet's, whose
// reports belong to the running task). Each fetch is bounded: a source that
// announces more than the limit is not fetched, and one that sends more is
// refused. Every fetch ends with one call of the delivery function, on the
// fetcher's thread; the fetched bytes pass through a private temporary file
// that is removed at once.
//
// Threads: Fetch() and Stop() from any thread; the rest on its own thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/WorkerThread.h"

namespace kivora {

class CCancelEvent;
class CTransferObject;

class CWebPageFetcher : public WorkerThread {
  public:
    static constexpr uint64_t kDefaultLimit = uint64_t{4} << 20;

    struct Result {
        std::string address;
        std::optional<std::string> bytes;  // nothing when the fetch failed
    };
    using Delivery = std::function<void(Result)>;

    CWebPageFetcher(Delivery delivery, uint64_t limit = kDefaultLimit);
    ~CWebPageFetcher() override;

    // Queues a fetch of `address` (a URL or a path).
    void Fetch(const std::string& address);
    // Cancels the running copy and ends the thread; later fetches are dropped.
    void Stop();

  protected:
    bool InitInstance() override;
    void OnMessage(const Message& message) override;
    int ExitInstance() override;

  private:
    // COMMAND_ID wParam of the fence the fetcher posts to itself.
    static constexpr int64_t kFence = 1;

    void StartNext();
    void WaitUntilIdle();
    // Opens and starts the copy of `address`; false when it cannot begin.
    bool Begin(const std::string& address);
    void End();
    void Deliver(const std::string& address, std::optional<std::string> bytes);
    CTransferObject* ObjectFor(const std::string& address);
    std::string TemporaryPath();

    Delivery delivery_;
    uint64_t limit_;
    std::shared_ptr<CCancelEvent> cancel_;
    std::shared_ptr<CTransferObject> http_, ftp_, network_;
    // Own thread only:
    std::deque<std::string> queue_;
    bool busy_ = false;
    bool fencing_ = false;
    CTransferObject* object_ = nullptr;  // of the copy in flight
    bool failed_ = false;
    std::string current_;
    std::string path_;
    unsigned files_ = 0;
};

}  // namespace kivora
