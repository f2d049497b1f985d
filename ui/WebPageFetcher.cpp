/*
 * Works through a queue of fetches, driven by messages. Fetch posts an address, StartNext takes
 * the next one when nothing is in flight, and Begin starts the copy into a temporary file. A step
 * or error message then leads to End, which reads the file unless the copy failed, removes it and
 * delivers the result. After an error fencing_ holds the queue back until the fetcher's own fence
 * message returns, so late reports of the old copy cannot end the next one.
 */
#include "ui/WebPageFetcher.h"

#include <chrono>

#include "core/Messages.h"
#include "core/PathResolver.h"
#include "core/Settings.h"
#include "platform/File.h"
#include "transfer/CancelEvent.h"
#include "transfer/FtpFileObject.h"
#include "transfer/HttpFileObject.h"
#include "transfer/Internet.h"
#include "transfer/NetworkFileObject.h"

namespace kivora {
namespace {

constexpr auto kEndWait = std::chrono::seconds(10);

}  // namespace

CWebPageFetcher::CWebPageFetcher(Delivery delivery, uint64_t limit)
    : delivery_(std::move(delivery)),
      limit_(limit),
      cancel_(std::make_shared<CCancelEvent>(false)) {}

CWebPageFetcher::~CWebPageFetcher() = default;

void CWebPageFetcher::Fetch(const std::string& address) {
    Post(COMMAND_ID, COMMAND_START, 0, address);
}

void CWebPageFetcher::Stop() {
    // The running copy shares this event. Nothing here resets it, so a stopped fetcher cannot be
    // used again.
    cancel_->Set();
    Quit();
}

bool CWebPageFetcher::InitInstance() {
    http_ = WorkerThread::Create<CHttpFileObject>();
    ftp_ = WorkerThread::Create<CFtpFileObject>();
    network_ = WorkerThread::Create<CNetworkFileObject>();
    for (const auto& object : {http_, ftp_, network_}) {
        // The fetcher must already be held by a shared_ptr; otherwise the objects would get an
        // empty owner.
        object->SetOwner(weak_from_this());
        object->SetServerTimeout(CSettings::Instance().ServerTimeout());
        object->Start();
    }
    return true;
}

int CWebPageFetcher::ExitInstance() {
    for (const auto& object : {http_, ftp_, network_}) {
        if (object) {
            object->Quit();
            object->Wait(kEndWait);
        }
    }
    if (!path_.empty()) {
        // Comes after the waits above, as an object could still be writing to the file of an
        // unfinished copy.
        File::Unlink(path_);
    }
    return 0;
}

void CWebPageFetcher::OnMessage(const Message& message) {
    switch (message.id) {
        case COMMAND_ID:
            if (message.wParam == kFence) {
                fencing_ = false;
            } else {
                queue_.push_back(message.text);
            }
            StartNext();
            break;
        case ERROR_ID:
            // The copy's first report ends it; whatever else it sent comes
            // before the fence and is passed over.
            if (busy_) {
                failed_ = true;
                // The copy should have ended before the fence is posted, or its last reports could
                // be queued behind the fence.
                WaitUntilIdle();
                End();
                fencing_ = true;
                Post(COMMAND_ID, kFence);
            }
            break;
        case STEP_ID:
            if (busy_ && !fencing_) {
                End();
                StartNext();
            }
            break;
        default:
            break;  // progress of the copy
    }
}

void CWebPageFetcher::WaitUntilIdle() {
    const auto deadline = std::chrono::steady_clock::now() + kEndWait;
    while (object_ && object_->CopiesEnded() != object_->CopiesQueued() &&
           std::chrono::steady_clock::now() < deadline) {
        // Polls every 2 ms, and gives up early when the thread is told to quit.
        if (!WaitUnlessQuit(std::chrono::milliseconds(2))) {
            return;
        }
    }
}

void CWebPageFetcher::StartNext() {
    while (!busy_ && !fencing_ && !queue_.empty()) {
        const std::string address = queue_.front();
        queue_.pop_front();
        // An address that cannot begin is delivered as failed and the loop goes on; the first that
        // does begin sets busy_ and ends it.
        if (!Begin(address)) {
            Deliver(address, std::nullopt);
        }
    }
}

bool CWebPageFetcher::Begin(const std::string& address) {
    CTransferObject* object = ObjectFor(address);
    if (!object || !object->Open(address, {}, {})) {
        return false;
    }
    const int64_t size = object->GetSize();
    // With the default limit of 4 << 20 = 4194304 bytes, a size of 4194304 passes and 4194305 is
    // refused. A negative size passes here and is left to limits.unannounced and the check in End.
    if (size >= 0 && static_cast<uint64_t>(size) > limit_) {
        object->Close();
        return false;
    }
    path_ = TemporaryPath();
    if (path_.empty()) {
        return false;
    }
    TransferLimits limits;
    limits.unannounced = limit_;
    current_ = address;
    failed_ = false;
    // The outcome of StartDownload is read from this count: if it is unchanged, no copy was
    // queued.
    const uint64_t queued = object->CopiesQueued();
    object->StartDownload(path_, false, cancel_, limits);
    if (object->CopiesQueued() == queued) {  // the local file could not be made
        File::Unlink(path_);
        path_.clear();
        return false;
    }
    object_ = object;
    busy_ = true;
    return true;
}

void CWebPageFetcher::End() {
    if (!busy_) {
        return;
    }
    busy_ = false;
    std::optional<std::string> bytes;
    if (!failed_) {
        bytes = File::ReadWholeFile(path_);
        // Checks the bytes that really arrived, whatever size was announced.
        if (bytes && bytes->size() > limit_) {
            bytes.reset();
        }
    }
    File::Unlink(path_);
    path_.clear();
    Deliver(current_, std::move(bytes));
}

void CWebPageFetcher::Deliver(const std::string& address, std::optional<std::string> bytes) {
    if (delivery_) {
        delivery_(Result{address, std::move(bytes)});
    }
}

CTransferObject* CWebPageFetcher::ObjectFor(const std::string& address) {
    switch (CInternet::KindOf(address)) {
        case CInternet::Kind::kHttp:
            return http_.get();
        case CInternet::Kind::kFtp:
            return ftp_.get();
        case CInternet::Kind::kNetwork:
            return network_.get();
        case CInternet::Kind::kNone:
            break;
    }
    return nullptr;
}

// In the updater's own temporary folder, private to the user.
std::string CWebPageFetcher::TemporaryPath() {
    std::string folder = CPathResolver::Instance().UpdaterTempFolder();
    if (folder.empty()) {
        folder = CPathResolver::Instance().TempFolder();
    }
    if (folder.empty() || !CPathResolver::CreateFolderTree(folder)) {
        return {};
    }
    // The counter gives each file of this fetcher its own name; folder must end in a separator, as
    // none is added.
    return folder + "webpage_" + std::to_string(++files_) + ".part";
}

}  // namespace kivora
