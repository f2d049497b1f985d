// CInternet: the transfer facade. Picks the transfer object for a location
// (http/https → HTTP, ftp → FTP, an existing path, a file:// URL or text that
// is no URL → network; any other scheme → none), keeps the credentials and the
// auto-reset cancel event, and starts each transfer thread once, the HTTP one
// at once and the others when first used.
//
// One instance per process, created on first use. The calls come from the
// task thread that transfers (one task at a time); CancelTransfer() and
// SetOwner() may come from any thread. Destroying it cancels a running copy
// and ends the three threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/Settings.h"
#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"
#include "transfer/CancelEvent.h"
#include "transfer/TransferLimits.h"
#include "transfer/TransferSetup.h"

namespace kivora {

class WorkerThread;
class CTransferObject;
class CHttpFileObject;
class CFtpFileObject;
class CNetworkFileObject;

class CInternet {
  public:
    enum class Kind { kNone, kHttp, kFtp, kNetwork };

    static CInternet& Instance();
    ~CInternet();
    CInternet(const CInternet&) = delete;
    CInternet& operator=(const CInternet&) = delete;

    static Kind KindOf(const std::string& location);

    // Opens the source and starts the copy on the object's thread; false when
    // the location has no kind or cannot be opened (nothing is posted then).
    // `limits` bound what the copy may write (see TransferLimits).
    bool DownloadFile(const std::string& location, const std::string& localPath, bool resume,
                      const TransferLimits& limits = {});

    // Asked with a header request; -1 when unknown or unreachable.
    int64_t GetRemoteFileSize(const std::string& location);
    // Why the last open of a source of `location`'s kind found no file
    // (a TransferReason; REASON_UNKNOWN when it did or nobody knows): what
    // a user is told after GetRemoteFileSize or DownloadFile failed.
    int64_t LastOpenFailure(const std::string& location);
    // "1970-01-01" and "1970-01-01/00:00:00" when unknown or unreachable.
    std::string GetRemoteFileDate(const std::string& location);
    std::string GetRemoteFileDateTime(const std::string& location);

    // Everything a run sets at its start, in one call.
    void Configure(const TransferSetup& setup);
    void SetHttpCredentials(const std::string& userName, const std::string& password);
    // The proxy login: typed during this run (SetProxyCredentials), else the
    // settings'. Any thread; the settings stay as read at start-up.
    struct Login {
        std::string userName;
        std::string password;
    };
    Login ProxyCredentials() const EXCLUDES(proxyMutex_);
    void SetProxyCredentials(const std::string& userName, const std::string& password);
    // Forgets typed proxy credentials (a new run, or a test).
    void ClearProxyCredentials();
    void SetFtpCredentials(const std::string& userName, const std::string& password);
    void SetServerTimeout(int milliseconds);
    // The low-speed limit of every transfer object.
    void SetConnection(const ConnectionSettings& connection);
    // The proxy section the objects resolve with, and its login (used unless
    // one was typed during the run). Any thread.
    void SetProxy(const ProxySettings& proxy);
    ProxySettings Proxy() const;
    // The configured window mode: before the engine has made a window, it
    // decides whether a missing proxy login is asked for.
    void SetRunMode(const std::string& mode);
    std::string RunMode() const;
    void SetOwner(const std::weak_ptr<WorkerThread>& owner);
    void CancelTransfer();
    // The transfer object of `location` has no copy queued or running (true
    // for a location of no kind). Any thread.
    bool IsIdle(const std::string& location) const;

    // The objects, for tests that watch one of them (started, like every
    // object in use).
    CHttpFileObject& Http() { return *http_; }
    CFtpFileObject& Ftp();
    CNetworkFileObject& Network();

  private:
    CInternet();

    // Opens `location` on its object; nullptr when it has no kind or fails.
    CTransferObject* OpenSource(const std::string& location) REQUIRES(mutex_);
    CTransferObject* ObjectFor(const std::string& location) const REQUIRES(mutex_);

    Mutex mutex_;  // serialises opens and guards the credentials
    std::shared_ptr<CHttpFileObject> http_;
    std::shared_ptr<CFtpFileObject> ftp_;
    std::shared_ptr<CNetworkFileObject> network_;
    std::shared_ptr<CCancelEvent> cancel_;
    std::string httpUser_ GUARDED_BY(mutex_);
    std::string httpPassword_ GUARDED_BY(mutex_);
    std::string ftpUser_ GUARDED_BY(mutex_);
    std::string ftpPassword_ GUARDED_BY(mutex_);
    // Apart from mutex_, which is held while an object opens and asks for
    // these.
    mutable Mutex proxyMutex_;
    std::optional<Login> typedProxy_ GUARDED_BY(proxyMutex_);
    ProxySettings proxy_ GUARDED_BY(proxyMutex_);
    std::string runMode_ GUARDED_BY(proxyMutex_) = "full";
};

}  // namespace kivora
