/*
 * Routes each location to one of three long-lived transfer objects and opens it there with the
 * credentials kept here. A download or query takes mutex_, picks the object by the location's
 * kind, starts its thread if needed and opens the source on the calling thread. A download then
 * hands the copy to the object's thread, while the size and date queries read their value and
 * close the source again. Proxy login, proxy settings and run mode sit under proxyMutex_. That
 * lock may be taken while mutex_ is held, so code holding it must not take mutex_.
 */
#include "transfer/Internet.h"

#include <chrono>
#include <optional>

#include "core/Log.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "platform/FileTree.h"
#include "platform/MutexLock.h"
#include "platform/TextCodec.h"
#include "transfer/CurlUrl.h"
#include "transfer/FtpFileObject.h"
#include "transfer/HttpFileObject.h"
#include "transfer/NetworkFileObject.h"
#include "transfer/ResumeFile.h"

namespace kivora {
namespace {

std::string Scheme(const std::string& location) {
    // A path has no scheme, and needs no libcurl to say so.
    if (location.find(':') == std::string::npos) {
        return {};
    }
    const std::optional<std::string> scheme =
        CCurlUrl(location, CURLU_NON_SUPPORT_SCHEME).Part(CURLUPART_SCHEME);
    return scheme ? TextCodec::ToLower(*scheme) : std::string();
}

// The text after the last "\" and then after the last "/".
std::string LastComponent(const std::string& location) {
    std::string name = location.substr(location.find_last_of('\\') + 1);
    return name.substr(name.find_last_of('/') + 1);
}

}  // namespace

CInternet& CInternet::Instance() {
    static CInternet instance;
    return instance;
}

CInternet::CInternet() : cancel_(std::make_shared<CCancelEvent>(true)) {
    http_ = WorkerThread::Create<CHttpFileObject>();
    ftp_ = WorkerThread::Create<CFtpFileObject>();
    network_ = WorkerThread::Create<CNetworkFileObject>();
    // The FTP and network objects start with their first use: most runs
    // speak HTTP alone, and each thread is a cost to every start.
    http_->Start();
}

CInternet::~CInternet() {
    // Set before the joins, so that a running copy is told to stop and does not hold them up to
    // its end. All three objects then get Quit() before the first Join(), which lets their threads
    // wind down side by side.
    CancelTransfer();
    for (CTransferObject* object :
         {static_cast<CTransferObject*>(http_.get()), static_cast<CTransferObject*>(ftp_.get()),
          static_cast<CTransferObject*>(network_.get())}) {
        object->Quit();
    }
    // Joined, not only waited for: a thread still running its TLS clean-up
    // (OpenSSL's per-thread error queue and the like) when the process exits
    // leaves that memory behind.
    for (CTransferObject* object :
         {static_cast<CTransferObject*>(http_.get()), static_cast<CTransferObject*>(ftp_.get()),
          static_cast<CTransferObject*>(network_.get())}) {
        object->Join();
    }
}

CFtpFileObject& CInternet::Ftp() {
    ftp_->Start();
    return *ftp_;
}

CNetworkFileObject& CInternet::Network() {
    network_->Start();
    return *network_;
}

CInternet::Kind CInternet::KindOf(const std::string& location) {
    // Tested before any parsing, so an existing "C:\data\a.zip" is not mistaken for a URL because
    // of its colon. The answer depends on the disk at this moment and can change between two
    // calls.
    if (FileTree::Exists(location)) {
        return Kind::kNetwork;
    }
    const std::string scheme = Scheme(location);
    if (scheme.empty() || scheme == "file") {
        return Kind::kNetwork;
    }
    if (scheme == "ftp") {
        return Kind::kFtp;
    }
    if (scheme == "http" || scheme == "https") {
        return Kind::kHttp;
    }
    return Kind::kNone;
}

CTransferObject* CInternet::ObjectFor(const std::string& location) const {
    switch (KindOf(location)) {
        case Kind::kHttp:
            return http_.get();
        case Kind::kFtp:
            return ftp_.get();
        case Kind::kNetwork:
            return network_.get();
        default:
            return nullptr;
    }
}

// A non-null result does not prove that the file exists. An HTTP open fails only when the URL does
// not parse or no curl handle can be opened; after a 404, or no answer, it still succeeds, and the
// reason is left for LastOpenFailure().
CTransferObject* CInternet::OpenSource(const std::string& location) {
    CTransferObject* object = ObjectFor(location);
    if (!object) {
        return nullptr;
    }
    // The FTP and file threads start on first use: an HTTP check needs neither.
    if (object != http_.get()) {
        object->Start();
    }
    const bool opened = object == http_.get()  ? object->Open(location, httpUser_, httpPassword_)
                        : object == ftp_.get() ? object->Open(location, ftpUser_, ftpPassword_)
                                               : object->Open(location, {}, {});
    return opened ? object : nullptr;
}

bool CInternet::DownloadFile(const std::string& location, const std::string& localPath, bool resume,
                             const TransferLimits& limits) {
    // Cleared before the open, not after: a cancel left from an earlier transfer cannot stop this
    // copy, while one raised during the open is not wiped out here.
    cancel_->Reset();
    CLog::Instance().Write("CInternet::DownloadFile -> " + LastComponent(location));
    MutexLock lock(mutex_);
    CTransferObject* object = OpenSource(location);
    if (!object) {
        return false;
    }
    // The source stays open for the copy, unlike in the queries below. True means only that the
    // copy was handed over; its outcome reaches the owner as posted messages.
    object->StartDownload(localPath, resume, cancel_, limits);
    return true;
}

// Holds mutex_ for the whole exchange with the server, so other opens and credential changes wait.
// Nothing is cached: asking size, date and date-time of one HTTP URL sends at least three HEAD
// requests.
int64_t CInternet::GetRemoteFileSize(const std::string& location) {
    MutexLock lock(mutex_);
    CTransferObject* object = OpenSource(location);
    if (!object) {
        return -1;
    }
    int64_t size = object->GetSize();
    object->Close();
    return size;
}

int64_t CInternet::LastOpenFailure(const std::string& location) {
    MutexLock lock(mutex_);
    const CTransferObject* object = ObjectFor(location);
    return object ? object->OpenFailure() : REASON_UNKNOWN;
}

std::string CInternet::GetRemoteFileDate(const std::string& location) {
    MutexLock lock(mutex_);
    CTransferObject* object = OpenSource(location);
    if (!object) {
        return CResumeFile::kUnknownDate;
    }
    std::string date = object->GetDate();
    object->Close();
    return date;
}

std::string CInternet::GetRemoteFileDateTime(const std::string& location) {
    MutexLock lock(mutex_);
    CTransferObject* object = OpenSource(location);
    if (!object) {
        return CResumeFile::kUnknownDateTime;
    }
    std::string dateTime = object->GetDateTime();
    object->Close();
    return dateTime;
}

void CInternet::SetHttpCredentials(const std::string& userName, const std::string& password) {
    MutexLock lock(mutex_);
    httpUser_ = userName;
    httpPassword_ = password;
}

CInternet::Login CInternet::ProxyCredentials() const {
    MutexLock lock(proxyMutex_);
    // A typed login replaces the configured one as a whole; user name and password are never mixed
    // from both.
    if (typedProxy_) {
        return *typedProxy_;
    }
    return {proxy_.userName, proxy_.password};
}

void CInternet::SetProxyCredentials(const std::string& userName, const std::string& password) {
    // Given to the log before it is stored, so no thread can read this login here before the log
    // knows the password.
    CLog::Instance().AddSecret(password);
    MutexLock lock(proxyMutex_);
    typedProxy_ = Login{userName, password};
}

void CInternet::ClearProxyCredentials() {
    MutexLock lock(proxyMutex_);
    typedProxy_.reset();
}

void CInternet::SetFtpCredentials(const std::string& userName, const std::string& password) {
    MutexLock lock(mutex_);
    ftpUser_ = userName;
    ftpPassword_ = password;
}

// Each setter locks for itself, so another thread can see a half-applied setup. A typed proxy
// login survives this call and keeps overriding the new settings until ClearProxyCredentials().
void CInternet::Configure(const TransferSetup& setup) {
    SetHttpCredentials(setup.httpUserName, setup.httpPassword);
    SetFtpCredentials(setup.ftpUserName, setup.ftpPassword);
    SetServerTimeout(setup.serverTimeout);
    SetConnection(setup.connection);
    SetProxy(setup.proxy);
    SetRunMode(setup.runMode);
    SetOwner(setup.owner);
}

// An HTTP open copies these limits into its source, so a change reaches the next open and not a
// copy already under way.
void CInternet::SetConnection(const ConnectionSettings& connection) {
    const CTransferObject::LowSpeed lowSpeed{connection.lowSpeedBytes, connection.lowSpeedSeconds};
    http_->SetLowSpeed(lowSpeed);
    ftp_->SetLowSpeed(lowSpeed);
    network_->SetLowSpeed(lowSpeed);
}

void CInternet::SetProxy(const ProxySettings& proxy) {
    CLog::Instance().AddSecret(proxy.password);
    MutexLock lock(proxyMutex_);
    proxy_ = proxy;
}

ProxySettings CInternet::Proxy() const {
    MutexLock lock(proxyMutex_);
    return proxy_;
}

void CInternet::SetRunMode(const std::string& mode) {
    MutexLock lock(proxyMutex_);
    runMode_ = mode;
}

std::string CInternet::RunMode() const {
    MutexLock lock(proxyMutex_);
    return runMode_;
}

void CInternet::SetServerTimeout(int milliseconds) {
    http_->SetServerTimeout(milliseconds);
    ftp_->SetServerTimeout(milliseconds);
    network_->SetServerTimeout(milliseconds);
}

void CInternet::SetOwner(const std::weak_ptr<WorkerThread>& owner) {
    http_->SetOwner(owner);
    ftp_->SetOwner(owner);
    network_->SetOwner(owner);
}

bool CInternet::IsIdle(const std::string& location) const {
    const CTransferObject* object = nullptr;
    // Uses KindOf() because ObjectFor() requires mutex_, and waiting for that could last as long
    // as another thread's open.
    switch (KindOf(location)) {
        case Kind::kHttp:
            object = http_.get();
            break;
        case Kind::kFtp:
            object = ftp_.get();
            break;
        case Kind::kNetwork:
            object = network_.get();
            break;
        default:
            return true;
    }
    return object->CopiesEnded() == object->CopiesQueued();
}

void CInternet::CancelTransfer() {
    // Takes no lock, so it works while an open holds mutex_. HTTP header requests run without this
    // event and are not interrupted by it.
    cancel_->Set();
}

}  // namespace kivora
